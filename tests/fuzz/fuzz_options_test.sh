#!/bin/sh
# The options reader: flags from good lines, nothing from no file, and a stop with a message on a line of
# any other shape, so nothing but a plain -key=value reaches a fuzzer's command line.
set -u
reader="$(dirname "$0")/fuzz_options.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "fuzz_options_test: $*" >&2; exit 1; }

printf '# a comment\n\n[libfuzzer]\n  max_len = 2048  \ndict=words.dict\nuse_value_profile = 1' >"$dir/good"
out=$("$reader" "$dir/good") || fail "a good file was refused"
[ "$out" = "$(printf -- '-max_len=2048\n-dict=words.dict\n-use_value_profile=1')" ] || fail "good file gave: $out"

out=$("$reader" "$dir/none") || fail "a missing file was refused"
[ -z "$out" ] || fail "a missing file gave: $out"

for bad in 'max_len 2048' 'max_len = 2048 -runs=1' 'max_len = $(true)' '-runs = 1' 'max_len = ' 'Max_len = 1' \
    'dict = a b' 'max_len = 1;true'; do
    printf '[libfuzzer]\n%s\n' "$bad" >"$dir/bad"
    if out=$("$reader" "$dir/bad" 2>"$dir/err"); then fail "a bad line was taken: $bad (gave $out)"; fi
    grep -q 'not a "key = value" line' "$dir/err" || fail "no message for: $bad"
    [ -z "$out" ] || fail "a bad line still printed flags: $bad"
done
echo "fuzz_options_test: passed"
