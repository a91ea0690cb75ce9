#!/usr/bin/env bash
# Every program of the build (build/bin) and every library of the suite is hardened: full RELRO
# (GNU_RELRO and BIND_NOW), a stack protector, programs position-independent, and with
# fortified functions where the build fortifies.
#     check_binaries.sh BUILD_FOLDER [--fortified]
set -euo pipefail
build=$1
fortified=${2:-}
failures=0
checked=0
fail() {
    echo "$1: $2" >&2
    failures=$((failures + 1))
}
is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

mapfile -t files < <(
    find "$build/bin" -maxdepth 1 -type f -perm -u+x 2>/dev/null
    # An install tree's helpers (the reserve wipe's, started as root).
    find "$build/libexec" -type f -perm -u+x 2>/dev/null
    # The suite's libraries and loadable modules, not the tests' own.
    find "$build" -path "$build/tests" -prune -o -path "$build/bin" -prune -o \
        -type f -name '*.so*' -print)
fortified_any=0
for f in "${files[@]}"; do
    is_elf "$f" || continue
    checked=$((checked + 1))
    dynamic=$(readelf --wide --dynamic "$f")
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$f" "no BIND_NOW"
    readelf --wide --program-headers "$f" | grep -q GNU_RELRO || fail "$f" "no GNU_RELRO"
    symbols=$(readelf --wide --dyn-syms "$f")
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$f" "no stack protector (__stack_chk_fail)"
    grep -Eq ' __[a-z_]+_chk(@| |$)' <<<"$symbols" && fortified_any=1
    case "$f" in
    "$build/bin/"*)
        readelf --file-header "$f" | grep -Eq 'Type:[[:space:]]+DYN' ||
            fail "$f" "not position-independent"
        ;;
    esac
done
[ "$checked" -gt 0 ] || fail "$build" "no program or library found"
if [ "$fortified" = --fortified ] && [ "$fortified_any" = 0 ]; then
    fail "$build" "no fortified function (__*_chk) in any program or library"
fi
echo "$checked programs and libraries checked, $failures faults"
[ "$failures" -eq 0 ]
