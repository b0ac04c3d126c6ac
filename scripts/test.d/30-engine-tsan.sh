#!/usr/bin/env bash
# The slot engine's two-thread hand-over under ThreadSanitizer: a separate build of the engine
# and its runtime tests, running the stress test (control thread loading packages, samples and
# states while the audio thread renders and queues events).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-engine-tsan
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zb_engine_runtime_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$build/src/engine/zb_engine_runtime_tests" --gtest_filter='TwoThreads.*:RenderPath.*' --gtest_repeat=3
