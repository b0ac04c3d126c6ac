#!/usr/bin/env bash
# The slot engine's two-thread hand-over under ThreadSanitizer: the stress test (control thread
# loading packages, samples and states while the audio thread renders and queues events) and the
# render-path checks.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
tsan_build zb_engine_runtime_tests
"$tsan_dir/src/engine/zb_engine_runtime_tests" --gtest_filter='TwoThreads.*:RenderPath.*' --gtest_repeat=3
