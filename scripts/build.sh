#!/usr/bin/env bash
# Configures and builds into build/<kind>: kind is "release" (default), "asan" or "fuzz".
# TOLVIKAR_WERROR=ON makes warnings errors (the test script sets it; plain builds leave it off).
# JOBS sets the number of parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
jobs=${JOBS:-$(nproc)}
werror=-DTOLVIKAR_WERROR=${TOLVIKAR_WERROR:-OFF}
case "$kind" in
    release) cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror" ;;
    asan) cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVIKAR_SANITIZE=ON -DTOLVIKAR_BENCH=OFF "$werror" ;;
    fuzz) CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
              -DTOLVIKAR_FUZZ=ON -DTOLVIKAR_TESTS=OFF -DTOLVIKAR_BENCH=OFF "$werror" ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake --build "build/$kind" -j "$jobs"
