#!/usr/bin/env bash
# The shared framework exports exactly the list in exports.map, and every name on it is used
# by a program or the file-manager module: the list is the framework's interface, not a
# record of everything it holds.
#   check_framework_exports.sh LIB MAP CONSUMER...
set -uo pipefail
lib=$1 map=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Vtables and type information are exported by pattern (those of the classes marked for export).
nm -D --defined-only "$lib" | awk '{print $NF}' | grep -v '^VX_\|@\|^_ZT[VIS]' | sort -u >"$work/exported"
sed -n 's/^ *\([_A-Za-z][_A-Za-z0-9.$]*\); *#.*/\1/p' "$map" | sort -u >"$work/listed"
for c in "$@"; do
  [ -e "$c" ] && nm -D --undefined-only "$c" | awk '{print $NF}' | sed 's/@.*//'
done | sort -u >"$work/used"
fail=0
if ! diff -q "$work/listed" "$work/exported" >/dev/null; then
  echo "The library's exports differ from $map (< listed only, > exported only):"
  diff "$work/listed" "$work/exported" | grep '^[<>]' | c++filt
  fail=1
fi
comm -23 "$work/listed" "$work/used" >"$work/unused"
if [ -s "$work/unused" ]; then
  echo "Exported, and used by no program nor the file-manager module (run scripts/framework-exports.sh):"
  c++filt <"$work/unused"
  fail=1
fi
[ $fail = 0 ] && echo "framework exports: $(wc -l <"$work/listed") names, each used by a program"
exit $fail
