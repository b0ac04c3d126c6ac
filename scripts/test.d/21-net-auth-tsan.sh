#!/usr/bin/env bash
# The sign-in manager's threads (concurrent token refreshes, device-flow workers voided while they
# wait, the watch's store checks, shutdown aborting requests) run again under ThreadSanitizer,
# against the real Secret Service.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
TSAN_EXTRA="suppressions=$top/src/net/tests/auth/tsan.supp"
source "$top/scripts/lib/tsan.sh"
tsan_build zb_net_auth_tests
# The second-process test spends its time waiting for the 5000 ms watch; the main suite runs it.
"$top/scripts/with-keyring" "$tsan_dir/src/net/zb_net_auth_tests" --gtest_brief=1 \
    --gtest_filter='-SecondProcess.*:*.child'
