#!/usr/bin/env bash
# Times `vornex text encrypt` and `decrypt` of a large plain text (100 MB of words by default)
# beside gpg --armor --symmetric and gpg --decrypt of the same text: the median wall time of
# five runs each, the ratio to gpg (ours / gpg: below 2 is the aim) and the peak memory
# (GNU time's maximum resident set) against the text's size (at most 3 times is the aim).
# Not part of CI.
#   bench/text_bench.sh [VORNEX]   VX_BENCH_MB=100 VX_BENCH_RUNS=5 VX_BENCH_ALGORITHM=blowfish
set -euo pipefail
cd "$(dirname "$0")/.."
vornex=${1:-build/bin/vornex}
[ -x "$vornex" ] || { echo "no $vornex: build the suite first, or name the program" >&2; exit 2; }
vornex=$(cd "$(dirname "$vornex")" && pwd)/$(basename "$vornex")
mb=${VX_BENCH_MB:-100}
runs=${VX_BENCH_RUNS:-5}
algorithm=${VX_BENCH_ALGORITHM:-blowfish}
command -v gpg >/dev/null || { echo "gpg is missing (scripts/install-deps.sh)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is missing (package time)" >&2; exit 2; }

work=$(mktemp -d /tmp/vx-text-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
umask 077
export XDG_CONFIG_HOME="$work/config" GNUPGHOME="$work/gnupg"
mkdir -p "$XDG_CONFIG_HOME" "$GNUPGHOME"
printf 'bench passphrase %s\n' "$RANDOM$RANDOM" >"$work/pass"

# Words of a small made-up language in lines of 6 to 14: compresses about as prose does.
python3 - "$work/text" "$mb" <<'EOF'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
syllables = ["ka", "lo", "mi", "ne", "ru", "ta", "shi", "on", "an", "el", "is", "or", "th",
             "qu", "ve", "st", "\u00e9", "\u00fc"]
words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(5000)]
size, lines = 0, []
while size < mb * 1024 * 1024:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + ".\n"
    lines.append(line)
    size += len(line.encode())
with open(path, "w", encoding="utf-8") as f:
    f.write("".join(lines))
EOF
bytes=$(stat -c %s "$work/text")

# measure NAME INPUT CMD... -> one "seconds kilobytes" line per run in $work/NAME
measure() {
  local name=$1 input=$2
  shift 2
  : >"$work/$name"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/t" "$@" <"$input" >"$work/out.$name" 2>"$work/err" || {
      echo "$name failed:" >&2
      cat "$work/err" >&2
      exit 1
    }
    cat "$work/t" >>"$work/$name"
  done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

measure vx_encrypt "$work/text" "$vornex" text encrypt --batch --algorithm "$algorithm" \
  --passphrase-file "$work/pass"
measure vx_decrypt "$work/out.vx_encrypt" "$vornex" text decrypt --batch \
  --passphrase-file "$work/pass"
cmp -s "$work/text" "$work/out.vx_decrypt" || { echo "the text did not come back" >&2; exit 1; }
gpg_args=(--batch --quiet --pinentry-mode loopback --passphrase-file "$work/pass")
measure gpg_encrypt "$work/text" gpg "${gpg_args[@]}" --armor --symmetric
measure gpg_decrypt "$work/out.gpg_encrypt" gpg "${gpg_args[@]}" --decrypt

printf 'text: %d bytes (%d MB), %d runs each, vornex with %s; %s\n' "$bytes" "$mb" "$runs" \
  "$algorithm" "$(gpg --version | head -1)"
printf '%-16s %10s %8s %12s %10s\n' step "median s" "x gpg" "peak MB" "x text"
for step in encrypt decrypt; do
  theirs=$(cut -d' ' -f1 "$work/gpg_$step" | median)
  for who in vx gpg; do
    t=$(cut -d' ' -f1 "$work/${who}_$step" | median)
    kb=$(cut -d' ' -f2 "$work/${who}_$step" | median)
    ratio=$(awk -v a="$t" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-16s %10s %8s %12.1f %10.2f\n' "${who/vx/vornex} $step" "$t" "$ratio" \
      "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" \
      "$(awk -v k="$kb" -v b="$bytes" 'BEGIN { print k * 1024 / b }')"
  done
done
