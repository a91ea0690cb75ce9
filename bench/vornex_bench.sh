#!/usr/bin/env bash
# Times the whole `vornex` command beside `tar | gpg --symmetric` on the same corpus, in one
# run: each case alternates ours and theirs VX_BENCH_RUNS times (default 5) and takes the
# median; peak memory is the largest of the runs. Ratios are gpg time / vornex time, so above 1
# means vornex is faster. Not part of CI; speed is never asserted.
#
#   bench/vornex_bench.sh                 # Release build into build-rel, 64 MB corpus
#   VX_BENCH_BASE=/path/to/old/bin/vornex bench/vornex_bench.sh   # adds an older build's times
#
# Corpora (fixed seeds, so every machine makes the same files): a 64 MB mixed corpus (half
# text, half random; bench/archive/make_corpus.py); 2,000 small texts of 200 B-6 KB beside 60 MB
# mixed; 20,000 files of 1 KB; a source tree copied from the system's C and C++ headers
# (/usr/include/linux, c++ and the multiarch folder, which every machine that builds vornex
# has); a 5 GiB sparse file with 12 KiB of data (vornex only: its times, its archive's size and
# whether the restored file is sparse). Each is written compressed (gpg -z 6) and uncompressed
# (gpg -z 0) and read back. VX_BENCH_CASES picks cases by name (mixed texts small tree sparse).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${VX_BENCH_DIR:-build-rel}
mb=${VX_BENCH_MB:-64}
runs=${VX_BENCH_RUNS:-5}
small=${VX_BENCH_SMALL:-20000}
base=${VX_BENCH_BASE:-}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNEX_TESTS=OFF >/dev/null
cmake --build "$dir" --target vornex-cli -j2 >/dev/null
vx=$root/$dir/bin/vornex

work=$(mktemp -d /tmp/vx-vbench-XXXXXX)
trap 'rm -rf "$work"' EXIT
umask 077
printf 'bench passphrase %s\n' "$RANDOM$RANDOM" >"$work/pass"
export GNUPGHOME="$work/gnupg"
mkdir -p "$GNUPGHOME"
python3 bench/archive/make_corpus.py "$work/mixed/corpus" "$mb"
cases=${VX_BENCH_CASES:-mixed texts small tree sparse}
python3 bench/archive/make_corpus.py "$work/texts/corpus" 60 2000
mkdir -p "$work/tree/corpus"
for d in /usr/include/linux /usr/include/c++ "/usr/include/$(gcc -print-multiarch 2>/dev/null)"; do
  [ -d "$d" ] && cp -a "$d" "$work/tree/corpus/"
done
mkdir -p "$work/small/corpus"
python3 - "$work/small/corpus" "$small" <<'EOF'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(n):
    d = os.path.join(root, "%03d" % (i // 500))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "%05d.txt" % i), "wb") as f:
        f.write(bytes(rng.choice(b"abcdefghij \n") for _ in range(1024)))
EOF
mkdir -p "$work/sparse/corpus"
python3 - "$work/sparse/corpus/disk.img" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    f.truncate(5 << 30)
    for at in (0, 2 << 30, (5 << 30) - 4096):
        f.seek(at)
        f.write(("data at %d\n" % at).encode().ljust(4096, b"."))
EOF

gpg_opts="--batch --yes --quiet --pinentry-mode loopback --passphrase-file $work/pass --cipher-algo BLOWFISH"
vx_opts=(--batch --passphrase-file "$work/pass" --algorithm blowfish --cbc)

# timed OUTFILE CMD... -> appends "seconds peak_kb" to OUTFILE
timed() {
  local out=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  cat "$work/t" >>"$out"
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
peak() { awk '$2 > m {m = $2} END {printf "%.1f", m / 1024}'; }

# One case: for each run, each side's write then read, sides alternating.
#   bench CASE SET ZIP   (ZIP: on/off)
bench() {
  local name=$1 set=$2 zip=$3 s
  local sides="vx gpg"
  [ -n "$base" ] && sides="base vx gpg"
  [ "$set" = sparse ] && sides=${sides/ gpg/}
  rm -f "$work"/*.w "$work"/*.r
  for ((i = 0; i < runs; i++)); do
    for s in $sides; do
      rm -rf "$work/$s.out" "$work/$s.a" && mkdir -p "$work/$s.out"
      case $s in
      vx | base)
        local bin=$vx env=()
        [ $s = base ] && bin=$base env=(env LD_LIBRARY_PATH="$(dirname "$base")")
        local z=--no-compress
        [ "$zip" = on ] && z=--compress
        timed "$work/$s.w" "${env[@]}" "$bin" encrypt "${vx_opts[@]}" $z --output "$work/$s.a" \
          "$work/$set/corpus"
        timed "$work/$s.r" "${env[@]}" "$bin" decrypt "${vx_opts[@]:0:3}" --into "$work/$s.out" \
          "$work/$s.a"
        ;;
      gpg)
        local z=0
        [ "$zip" = on ] && z=6
        timed "$work/$s.w" bash -c "tar -C '$work/$set' -cf - corpus | gpg $gpg_opts -z $z --symmetric -o '$work/$s.a'"
        timed "$work/$s.r" bash -c "gpg $gpg_opts -d '$work/$s.a' | tar -C '$work/$s.out' -xf -"
        ;;
      esac
      diff -r -q "$work/$set/corpus" "$work/$s.out/corpus" >/dev/null || {
        echo "$name: $s did not restore the corpus" >&2
        exit 1
      }
    done
  done
  for op in w r; do
    local label="$name, $([ $op = w ] && echo encrypt || echo decrypt)"
    local v g="" b=""
    v=$(median <"$work/vx.$op")
    [ -f "$work/gpg.$op" ] && g=$(median <"$work/gpg.$op")
    [ -n "$base" ] && b=$(median <"$work/base.$op")
    awk -v l="$label" -v v="$v" -v g="$g" -v b="$b" -v vm="$(peak <"$work/vx.$op")" \
      -v gm="$([ -n "$g" ] && peak <"$work/gpg.$op")" 'BEGIN {
      r = (g == "" ? "-" : sprintf("%.2fx", g / (v > 0 ? v : 0.01)))
      rb = (b == "" || g == "" ? "-" : sprintf("%.2fx", g / (b > 0 ? b : 0.01)))
      printf "%-34s %8.2f %8s %8s %8s %8s %9s %8s\n", l, v, (g == "" ? "-" : g), r,
        (b == "" ? "-" : b), rb, vm, (gm == "" ? "-" : gm)
    }'
  done
  if [ "$set" = sparse ]; then
    stat -c '%n: %s bytes, %b blocks of %B allocated' "$work/vx.out/corpus/disk.img" |
      sed "s|$work/||"
    printf '%-34s %s bytes\n' "sparse archive size" "$(stat -c %s "$work/vx.a")"
  fi
}

printf '%-34s %8s %8s %8s %8s %8s %9s %8s\n' case vornex_s gpg_s ratio base_s base_rt \
  vx_peakMB gpg_MB
has() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }
for zip in on off; do
  z=$([ $zip = on ] && echo compressed || echo uncompressed)
  has mixed && bench "${mb} MB mixed, $z" mixed $zip
  has texts && bench "2,000 texts + 60 MB mixed, $z" texts $zip
  has small && bench "$small files of 1 KB, $z" small $zip
  has tree && bench "source tree ($(find "$work/tree/corpus" -type f | wc -l) files), $z" tree $zip
  has sparse && runs=1 bench "5 GiB sparse, $z" sparse $zip
done
