#!/usr/bin/env bash
# Builds bench_ciphers in a Release tree and runs it; arguments go to the benchmark program
# (for example --benchmark_filter=Blowfish or --benchmark_repetitions=3).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VX_BENCH_DIR:-build-bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVORNEX_BENCH=ON -DVORNEX_TESTS=OFF >/dev/null
cmake --build "$dir" --target bench_ciphers -j2
exec "$dir/bench/bench_ciphers" "$@"
