#!/usr/bin/env bash
# The HTTP layer's cancellation paths (a registry cancelling connections that other threads are
# inside, a flag set during a wait) run again under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-tsan
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zb_net_http_tests >/dev/null
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$build/src/net/zb_net_http_tests" --gtest_brief=1 \
    --gtest_filter='*Cancel*:*cancel*:Transport*:RetryWait*'
