#!/usr/bin/env bash
# Times writing and reading one archive of a ~64 MB mixed corpus (half text, half binaries)
# with Blowfish CBC, compression off and on, beside gpg --symmetric --cipher-algo BLOWFISH
# (compression -z 0 and its default) over a tar stream of the same tree. Prints seconds,
# ratios (gpg time / ours: above 1 means we are faster) and peak memory. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${VX_BENCH_DIR:-build-archive-bench}
mb=${VX_BENCH_MB:-64}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNEX_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >/dev/null
cmake --build "$dir" --target vornex -j2 >/dev/null
c++ -O2 -std=c++17 -I engine/include bench/archive/vxa_bench.cpp -L "$dir/engine" -lvornex \
  -Wl,-rpath,"$root/$dir/engine" -o "$dir/vxa_bench"

work=$(mktemp -d /tmp/vx-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 bench/archive/make_corpus.py "$work/corpus" "$mb"
umask 077
printf 'bench passphrase %s\n' "$RANDOM$RANDOM" >"$work/pass"
export GNUPGHOME="$work/gnupg"
mkdir -p "$GNUPGHOME"

# run LABEL CMD... -> prints "seconds peak_kb"
run() {
  local label=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
    echo "$label failed:" >&2
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/time"
}

gpg_opts=(--batch --yes --quiet --pinentry-mode loopback --passphrase-file "$work/pass" --cipher-algo BLOWFISH)
printf '%-28s %9s %9s %12s\n' case seconds ratio peak_MB
for z in off on; do
  flag=$([ $z = on ] && echo 1 || echo 0)
  rm -rf "$work/out" "$work/a.vxa" "$work/a.gpg"
  read -r vw vwm < <(run "vornex write" "$dir/vxa_bench" write "$work/a.vxa" "$work/corpus" $flag "$work/pass")
  mkdir -p "$work/out"
  read -r vr vrm < <(run "vornex read" "$dir/vxa_bench" read "$work/a.vxa" "$work/out" "$work/pass")
  cmp -s "$work/corpus/text/0000.txt" "$work/out/text/0000.txt" || { echo "round trip differs" >&2; exit 1; }
  gz=$([ $z = on ] && echo 6 || echo 0)
  read -r gw gwm < <(run "gpg write" bash -c "tar -C '$work' -cf - corpus | gpg ${gpg_opts[*]} -z $gz --symmetric -o '$work/a.gpg'")
  rm -rf "$work/gout" && mkdir -p "$work/gout"
  read -r gr grm < <(run "gpg read" bash -c "gpg ${gpg_opts[*]} -d '$work/a.gpg' | tar -C '$work/gout' -xf -")
  awk -v z=$z -v vw=$vw -v vr=$vr -v gw=$gw -v gr=$gr -v vwm=$vwm -v vrm=$vrm -v gwm=$gwm -v grm=$grm \
      -v va=$(stat -c %s "$work/a.vxa") -v ga=$(stat -c %s "$work/a.gpg") 'BEGIN {
    printf "%-28s %9.2f %9s %12.1f\n", "vornex write, zip " z, vw, "", vwm/1024
    printf "%-28s %9.2f %9.2f %12.1f\n", "gpg write, zip " z, gw, gw/(vw>0?vw:0.01), gwm/1024
    printf "%-28s %9.2f %9s %12.1f\n", "vornex read, zip " z, vr, "", vrm/1024
    printf "%-28s %9.2f %9.2f %12.1f\n", "gpg read, zip " z, gr, gr/(vr>0?vr:0.01), grm/1024
    printf "%-28s %9.1f MB (gpg %.1f MB)\n", "archive size, zip " z, va/1048576, ga/1048576
  }'
done
