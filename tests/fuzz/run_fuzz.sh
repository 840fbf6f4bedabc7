#!/bin/sh
# Runs one libFuzzer target for a bounded time from its seed corpus. New inputs go to a scratch folder,
# so the committed corpus stays as it is; a crash leaves its input in the build folder. The fourth argument
# names the target's options file (its own libFuzzer flags), which need not exist.
set -eu
fuzzer=$1
seeds=$2
seconds=$3
flags=$("$(dirname "$0")/fuzz_options.sh" "${4:-}")
# Targets that write files work in a memory file system where there is one: no disk in the loop.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Leaks count as failures (-detect_leaks=1 also needs LeakSanitizer itself on, whatever ASAN_OPTIONS says).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
# shellcheck disable=SC2086  # one flag a line, none with a blank
exec "$fuzzer" $flags -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -detect_leaks=1 \
    -artifact_prefix="$(pwd)/$(basename "$fuzzer")-" "$scratch" "$seeds"
