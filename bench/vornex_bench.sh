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
# Where 7-Zip is installed (7zz or 7z: Debian's 7zip or p7zip-full), its AES-256 archives with
# encrypted names (-mhe=on; -mx=5 compressed, -mx=0 not) are timed too, for reference.
# At the end the summary table: per corpus, the ratios against tar|gpg of the compressed and
# the uncompressed write and of reading each back, and vornex's peak memory.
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
sevenzip=$(command -v 7zz || command -v 7z || true)
results=$work/results
: >"$results"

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
  [ -n "$sevenzip" ] && sides="$sides 7z"
  [ "$set" = sparse ] && sides=${sides%% gpg*}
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
      7z)
        local x=0
        [ "$zip" = on ] && x=5
        # 7-Zip takes the passphrase only as an argument: a throw-away one, made for this run.
        timed "$work/$s.w" "$sevenzip" a -t7z -mx=$x -mhe=on "-p$(head -1 "$work/pass")" -bso0 \
          -bsp0 "$work/$s.a.7z" "$work/$set/corpus"
        timed "$work/$s.r" "$sevenzip" x "-p$(head -1 "$work/pass")" -bso0 -bsp0 \
          "-o$work/$s.out" "$work/$s.a.7z"
        rm -f "$work/$s.a.7z"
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
    local v g="" b="" z=""
    v=$(median <"$work/vx.$op")
    [ -f "$work/gpg.$op" ] && g=$(median <"$work/gpg.$op")
    [ -f "$work/7z.$op" ] && z=$(median <"$work/7z.$op")
    [ -n "$base" ] && b=$(median <"$work/base.$op")
    local vm
    vm=$(peak <"$work/vx.$op")
    awk -v l="$label" -v v="$v" -v g="$g" -v b="$b" -v z="$z" -v vm="$vm" \
      -v gm="$([ -n "$g" ] && peak <"$work/gpg.$op")" 'BEGIN {
      r = (g == "" ? "-" : sprintf("%.2fx", g / (v > 0 ? v : 0.01)))
      rb = (b == "" || g == "" ? "-" : sprintf("%.2fx", g / (b > 0 ? b : 0.01)))
      rz = (z == "" || g == "" ? "-" : sprintf("%.2fx", g / (z > 0 ? z : 0.01)))
      printf "%-34s %8.2f %8s %8s %8s %8s %8s %8s %9s %8s\n", l, v, (g == "" ? "-" : g), r,
        (b == "" ? "-" : b), rb, (z == "" ? "-" : z), rz, vm, (gm == "" ? "-" : gm)
    }'
    printf '%s|%s|%s|%s|%s|%s|%s\n' "$set" "$zip" "$op" "$v" "${g:--}" "${z:--}" "$vm" \
      >>"$results"
  done
  if [ "$set" = sparse ]; then
    stat -c '%n: %s bytes, %b blocks of %B allocated' "$work/vx.out/corpus/disk.img" |
      sed "s|$work/||"
    printf '%-34s %s bytes\n' "sparse archive size" "$(stat -c %s "$work/vx.a")"
  fi
}

printf '%-34s %8s %8s %8s %8s %8s %8s %8s %9s %8s\n' case vornex_s gpg_s ratio base_s base_rt \
  7z_s 7z_rt vx_peakMB gpg_MB
has() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }
for zip in on off; do
  z=$([ $zip = on ] && echo compressed || echo uncompressed)
  has mixed && bench "${mb} MB mixed, $z" mixed $zip
  has texts && bench "2,000 texts + 60 MB mixed, $z" texts $zip
  has small && bench "$small files of 1 KB, $z" small $zip
  has tree && bench "source tree ($(find "$work/tree/corpus" -type f | wc -l) files), $z" tree $zip
  has sparse && runs=1 bench "5 GiB sparse, $z" sparse $zip
done

# The summary, as the README's Speed section shows it: ratios are tar|gpg's median time over
# vornex's (above 1: vornex is faster), 7-Zip's beside them; decryption compressed/uncompressed.
echo
echo "Ratios against tar | gpg --symmetric (Blowfish), medians of $runs alternating runs:"
awk -F'|' -v small="$small" -v mb="$mb" -v tree="$(find "$work/tree/corpus" -type f | wc -l)" '
  function ratio(g, v) { return (g == "-" || v <= 0) ? "-" : sprintf("%.2fx", g / v) }
  function label(s) {
    if (s == "mixed") return mb " MB mixed"
    if (s == "texts") return "2,000 small texts + 60 MB mixed"
    if (s == "small") return small " x 1 KB"
    if (s == "tree") return "source tree (" tree " files)"
    return "5 GiB sparse, 12 KiB of data"
  }
  {
    key = $1 SUBSEP $2 SUBSEP $3
    v[key] = $4; g[key] = $5; z[key] = $6
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    if ($7 + 0 > mem[$1] + 0) mem[$1] = $7
  }
  function cell(s, zip, op,   k) {
    k = s SUBSEP zip SUBSEP op
    if (!(k in v)) return "-"
    if (s == "sparse") return sprintf("%.2f s", v[k])
    return ratio(g[k], v[k]) (z[k] == "-" ? "" : " (7z " ratio(g[k], z[k]) ")")
  }
  END {
    print "| corpus | compressed write | uncompressed write | decryption (compressed / uncompressed) | peak memory |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      s = order[i]
      printf "| %s | %s | %s | %s / %s | %s MB |\n", label(s), cell(s, "on", "w"),
        cell(s, "off", "w"), cell(s, "on", "r"), cell(s, "off", "r"), mem[s]
    }
  }' "$results"
