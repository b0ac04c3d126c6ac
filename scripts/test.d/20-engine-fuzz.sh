#!/usr/bin/env bash
# The package reader and graph compiler under libFuzzer and AddressSanitizer: a separate clang
# build, about 60 s of fuzzing from the seeds in src/engine/fuzz/corpus, with a memory cap.
# A crash, leak, timeout or memory blow-up fails the stage and leaves the input in the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-engine-fuzz
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZB_BUILD_TESTS=OFF -DZB_BUILD_BENCHMARKS=OFF -DZB_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zb_engine_fuzz >/dev/null

corpus=$build/fuzz-corpus
mkdir -p "$corpus" "$build/fuzz-artifacts"
cp "$top"/src/engine/fuzz/corpus/* "$corpus/"
cd "$build/fuzz-artifacts"
log=$build/fuzz.log
if ! "$build/src/engine/fuzz/zb_engine_fuzz" "$corpus" \
    -max_total_time="${ZB_FUZZ_SECONDS:-60}" -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
    -max_len=65536 -print_final_stats=1 >"$log" 2>&1; then
    cat "$log"
    echo "engine fuzz: failed; the input is in $build/fuzz-artifacts"
    exit 1
fi
tail -n 6 "$log"
