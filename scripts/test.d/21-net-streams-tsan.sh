#!/usr/bin/env bash
# Event streams closed and deleted from other threads, and parallel downloads with their part
# threads and cancellation, run again under ThreadSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
tsan_build zb_net_streams_tests
"$tsan_dir/src/net/zb_net_streams_tests" --gtest_brief=1 \
    --gtest_filter='SseStreamTest.*:DownloadTest.twentyMebibytes*:DownloadTest.partAnswering*:DownloadTest.alreadyCancelled*:DownloadTest.everyDownloadForm*:DownloadTest.cancelDuring*'
