#!/usr/bin/env bash
# The slot host's hand-overs under ThreadSanitizer: a package load while the audio thread runs,
# and a load on another thread whose notice reaches the message thread.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
targets=(zb_slot_audio_tests zb_slot_host_tests)
tsan_build "${targets[@]}"
for t in "${targets[@]}"; do
    "$tsan_dir/src/slot/$t" --gtest_brief=1
done
