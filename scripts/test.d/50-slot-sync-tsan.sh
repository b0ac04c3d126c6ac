#!/usr/bin/env bash
# The slot library's threads under ThreadSanitizer: the sync service's worker and its hand-over
# of reports to the message thread, a stopped run that the next one joins, and the audio
# index's one connection shared by the sync worker and the searching thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/lib/tsan.sh"
tsan_build zb_slot_sync_tests zb_slot_index_tests
"$tsan_dir/src/slot/zb_slot_sync_tests" --gtest_brief=1 --gtest_filter='Service.*:LibraryRun.*'
"$tsan_dir/src/slot/zb_slot_index_tests" --gtest_brief=1 --gtest_filter='Index.*:IndexSync.*'
