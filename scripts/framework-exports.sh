#!/usr/bin/env bash
# Writes framework/exports.map: the framework's symbols that the programs, their view libraries
# and the file-manager module use, read from their objects in a build folder (default build).
# Run it after a change of what the programs call; framework.exported_symbols fails until then.
#   scripts/framework-exports.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
# Every object first, whatever fails to link meanwhile (a program asking for a name the old list
# lacks): the list is read from the objects, so none may be stale.
if grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake --build "$build" -- -k 0 >/dev/null 2>&1 || true
else
  cmake --build "$build" -- -k >/dev/null 2>&1 || true
fi
objects=$build/framework/CMakeFiles/vornexframework_objects.dir
[ -d "$objects" ] || { echo "no framework objects in $build: build it first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What the framework defines (global, in its own objects).
find "$objects" -name '*.o' -print0 | xargs -0 nm --defined-only --extern-only |
  awk 'NF == 3 && $2 ~ /[TDBRVWu]/ {print $3}' | sort -u >"$work/defined"
# What the consumers ask for: the objects of the programs (apps/) and of the views (ui/),
# the test folders excluded.
find "$build/apps" "$build/ui" -name '*.o' -print0 | xargs -0 nm --undefined-only |
  awk 'NF == 2 && $1 == "U" {print $2}' | sort -u >"$work/wanted"
# Vtables and type information go by pattern below: which of them a program refers to depends
# on the compiler's inlining and the sanitizers (UBSan checks types through them).
comm -12 "$work/defined" "$work/wanted" | grep -v '^_ZT[VIS]' >"$work/exports"
{
  echo "# The framework's interface: what the programs, their view libraries and the"
  echo "# file-manager module use of it. Made by scripts/framework-exports.sh; checked by"
  echo "# the test framework.exported_symbols. Everything else stays inside the library."
  echo "{"
  echo "  global:"
  echo "    _ZTV*; # the vtables, type information and type names of the classes marked for"
  echo "    _ZTI*; # export: a program deriving from one, or a sanitizer checking one, needs them"
  echo "    _ZTS*;"
  while read -r sym; do
    printf '    %s; # %s\n' "$sym" "$(echo "$sym" | c++filt)"
  done <"$work/exports"
  echo "  local:"
  echo "    *;"
  echo "};"
} >framework/exports.map
echo "framework/exports.map: $(wc -l <"$work/exports") symbols"
