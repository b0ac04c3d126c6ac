#!/usr/bin/env bash
# The CLAP wrapper under ThreadSanitizer, loaded by the test host: parameter changes queued on
# the main thread while a real audio thread processes and drains them, and every other check
# of the wrapper's tests but the allocation and lock count, whose hooks a sanitizer replaces.
set -euo pipefail
source "$(dirname "$0")/../lib/tsan.sh"
tsan_build zb_claphost_tests zb_clap_fixture
"$tsan_dir/tests/claphost/zb_claphost_tests" --gtest_brief=1 --gtest_filter='Fixture*:Bundle*'
