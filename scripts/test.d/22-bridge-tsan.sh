#!/usr/bin/env bash
# The bridge's hand-overs under ThreadSanitizer: the job pool, answers and events posted from job
# threads to the message thread, store saves from several threads, and streams ending on their
# own threads.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
targets=(zb_bridge_core_tests zb_bridge_stores_tests zb_bridge_bridge_tests zb_bridge_streams_tests zb_bridge_api_tests)
tsan_build "${targets[@]}"
for t in "${targets[@]}"; do
    "$tsan_dir/src/bridge/$t" --gtest_brief=1
done
