#!/usr/bin/env bash
# The main product's audio hand-overs under ThreadSanitizer: the processor's capture commands,
# gate and ended flag between a real audio thread and the message thread; the capture writer's
# FIFO drained by the shared writer thread; the preview engine's voices handed to the audio
# thread and retired by its timer.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
targets=(zb_audio_processor_tests zb_audio_capture_tests zb_audio_preview_tests)
tsan_build "${targets[@]}"
for t in "${targets[@]}"; do
    "$tsan_dir/src/audio/$t" --gtest_brief=1
done
