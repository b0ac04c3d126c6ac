#!/usr/bin/env bash
# The HTTP layer's cancellation paths (a registry cancelling connections that other threads are
# inside, a flag set during a wait) run again under ThreadSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
tsan_build zb_net_http_tests
"$tsan_dir/src/net/zb_net_http_tests" --gtest_brief=1 \
    --gtest_filter='*Cancel*:*cancel*:Transport*:RetryWait*'
