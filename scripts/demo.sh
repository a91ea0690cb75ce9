#!/usr/bin/env bash
# Builds Vornex and runs the demonstration on built-in sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target vornex-demo
./build/apps/vornex-demo/vornex-demo
