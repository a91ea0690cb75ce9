#!/usr/bin/env bash
# An sfree loaded before the engine (LD_PRELOAD) receives the program's own calls, never the
# engine's.
#     check_stand_in.sh PROBE STAND_IN ENGINE_LIBRARY
set -euo pipefail
probe=$1 stand_in=$2 engine=$3
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# A sanitizer build wants its runtime first; the stand-in goes before it here on purpose.
VX_SFREE_LOG=$log LD_PRELOAD=$stand_in ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$probe"
calls=$(sort "$log" | uniq -c)
echo "calls of the stand-in, by calling object:"
echo "${calls:-  none}"
if ! grep -q "$(basename "$probe")\$" "$log"; then
    echo "the stand-in never received the probe's own call: the check proves nothing" >&2
    exit 1
fi
# The engine is loaded under its soname: compared by the file itself.
engine=$(readlink -f "$engine")
while read -r caller; do
    if [ "$(readlink -f "$caller")" = "$engine" ]; then
        echo "the engine ($caller) called a stand-in sfree loaded before it" >&2
        exit 1
    fi
done < <(sort -u "$log")
