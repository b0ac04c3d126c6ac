#!/usr/bin/env bash
# The sign-in manager's threads (concurrent token refreshes, device-flow workers voided while they
# wait, the watch's store checks, shutdown aborting requests) run again under ThreadSanitizer,
# against the real Secret Service.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}-tsan
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zb_net_auth_tests >/dev/null
# The second-process test spends its time waiting for the 5000 ms watch; the main suite runs it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/src/net/tests/auth/tsan.supp" \
    "$top/scripts/with-keyring" "$build/src/net/zb_net_auth_tests" --gtest_brief=1 \
    --gtest_filter='-SecondProcess.*'
