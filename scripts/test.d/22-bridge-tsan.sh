#!/usr/bin/env bash
# The bridge's hand-overs under ThreadSanitizer: the job pool, answers and events posted from job
# threads to the message thread, store saves from several threads, and streams ending on their
# own threads. Shares the ThreadSanitizer build folder of the HTTP stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-tsan
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
targets=(zb_bridge_core_tests zb_bridge_stores_tests zb_bridge_bridge_tests zb_bridge_streams_tests zb_bridge_api_tests)
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" >/dev/null
for t in "${targets[@]}"; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/src/bridge/$t" --gtest_brief=1
done
