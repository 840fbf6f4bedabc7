#!/bin/sh
# Prints the libFuzzer flags of a target's options file (tests/fuzz/<name>.options), one per line: each
# "key = value" line becomes -key=value; comments (#), blank lines and section headers ([libfuzzer]) are
# passed over. No file, no flags. A line of any other shape stops the run with a message.
set -eu
file=$1
[ -f "$file" ] || exit 0
while IFS= read -r line || [ -n "$line" ]; do
    line=$(printf '%s' "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    case $line in
        ''|'#'*|'['*']') continue ;;
    esac
    flag=$(printf '%s' "$line" |
        sed -n 's/^\([a-z_][a-z_]*\)[[:space:]]*=[[:space:]]*\([A-Za-z0-9_.-][A-Za-z0-9_.-]*\)$/-\1=\2/p')
    if [ -z "$flag" ]; then
        echo "$file: not a \"key = value\" line: $line" >&2
        exit 2
    fi
    printf '%s\n' "$flag"
done <"$file"
