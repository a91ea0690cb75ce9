#!/usr/bin/env bash
# The engine library's calls to its own exported functions bind inside the library: no dynamic
# relocation (a PLT slot above all) names one of them, so a library loaded before the engine
# that defines the same name (smalloc, sfree, ...) never receives the engine's calls.
#     check_relocations.sh LIBRARY
set -euo pipefail
lib=$1
own=$(readelf --wide --dyn-syms "$lib" |
    awk '$4 == "FUNC" && $7 != "UND" { name = $8; sub(/@.*/, "", name); print name }' | sort -u)
if ! grep -qx sfree <<<"$own"; then
    echo "$lib: its exported functions were not found (no sfree among them)" >&2
    exit 1
fi
bad=$(readelf --wide --relocs "$lib" |
    awk '$3 ~ /^R_/ && NF >= 5 { name = $5; sub(/@.*/, "", name); print $3, name }' |
    while read -r type name; do
        if grep -qx -- "$name" <<<"$own"; then echo "$type $name"; fi
    done)
if [ -n "$bad" ]; then
    echo "$lib: dynamic relocations for the library's own functions (a library loaded first" \
         "would take these calls):" >&2
    echo "$bad" >&2
    exit 1
fi
echo "$lib: $(wc -l <<<"$own") exported functions, none relocated"
