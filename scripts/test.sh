#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a normal build, then an address+undefined
# sanitizer build, then each fuzz target briefly. Fails when anything fails. JOBS sets the number of
# parallel build and test jobs (default: every core), FUZZ_SECONDS the time per fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install.sh
jobs=${JOBS:-$(nproc)}
export TOLVIKAR_WERROR=ON

scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs"

scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null 2>&1 && ls fuzz/*.cpp >/dev/null 2>&1; then
    scripts/build.sh fuzz
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    for target in build/fuzz/fuzz/fuzz_*; do
        name=$(basename "$target")
        name=${name#fuzz_}
        rm -rf "${corpus:?}"/*
        if [ -d "fuzz/corpus/$name" ]; then
            cp -r "fuzz/corpus/$name/." "$corpus/"
        fi
        echo "fuzzing $name briefly"
        "$target" -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -timeout=10 "$corpus" 2>&1 | tail -n 3
    done
fi
echo "all tests passed"
