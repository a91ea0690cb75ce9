#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer + UBSan) and runs every test; then
# builds the programs with the distribution's hardening flags and checks them, and the engine
# with clang's thread-safety analysis when clang is installed. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
status=0
for variant in plain asan; do
  dir=build-test-$variant
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_WERROR=ON)
  [ "$variant" = asan ] && opts+=(-DVORNEX_SANITIZE=ON)
  echo "== $variant build"
  cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
  # Tests labelled by-hand are run on their own (ctest -L by-hand), not here.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900 -LE by-hand) || status=1
done

# A distribution's package build: its flags from the environment (dpkg-buildflags, every
# hardening feature), build type None as debhelper sets it; the programs and libraries only.
# (Steps chained with &&: a failure inside an if's condition does not end the script.)
distro_build() (
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  eval "$(dpkg-buildflags --export=sh)" &&
    cmake -S . -B build-test-distro -G Ninja -DCMAKE_BUILD_TYPE=None -DVORNEX_TESTS=OFF \
          -DVORNEX_WERROR=ON >/dev/null &&
    cmake --build build-test-distro -j "$jobs" &&
    tests/hardening/check_binaries.sh build-test-distro --fortified
)
echo "== build with the distribution's hardening flags"
if ! distro_build; then
  echo "the build with the distribution's hardening flags failed" >&2
  status=1
fi

# Clang checks the locks' annotations: the engine, and the framework with the engine guard; and
# it refuses a guarded variable used without its lock, so the annotations are in force.
clang_build() {
  CC=clang CXX=clang++ cmake -S . -B build-test-clang -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TESTS=OFF -DVORNEX_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-Wthread-safety >/dev/null &&
    cmake --build build-test-clang -j "$jobs" --target vornex vornexframework || return 1
  if clang++ -std=c++17 -fsyntax-only -Wthread-safety -Werror -Iengine/include \
       tests/thread_safety/unguarded.cpp 2>/dev/null; then
    echo "clang accepted a guarded variable used without its lock" >&2
    return 1
  fi
}
echo "== clang thread-safety build of the engine"
if ! command -v clang++ >/dev/null; then
  echo "clang is not installed: the thread-safety build is skipped" \
       "(VORNEX_WITH_CLANG=1 ./scripts/install-deps.sh installs it)"
elif ! clang_build; then
  echo "the clang thread-safety build failed" >&2
  status=1
fi
exit $status
