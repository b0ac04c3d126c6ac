#!/usr/bin/env bash
# Event streams closed and deleted from other threads, and parallel downloads with their part
# threads and cancellation, run again under ThreadSanitizer (same build as the HTTP stage).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-tsan
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zb_net_streams_tests >/dev/null
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$build/src/net/zb_net_streams_tests" --gtest_brief=1 \
    --gtest_filter='SseStreamTest.*:DownloadTest.twentyMebibytes*:DownloadTest.partAnswering*:DownloadTest.alreadyCancelled*:DownloadTest.everyDownloadForm*:DownloadTest.cancelDuring*'
