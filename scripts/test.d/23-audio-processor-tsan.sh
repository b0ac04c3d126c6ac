#!/usr/bin/env bash
# The processor's capture hand-over under ThreadSanitizer: commands, the capture gate and the
# ended flag between a real audio thread and the message thread, the writer's FIFO behind them.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
tsan_build zb_audio_processor_tests
"$tsan_dir/src/audio/zb_audio_processor_tests" --gtest_brief=1
