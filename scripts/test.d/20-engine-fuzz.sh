#!/usr/bin/env bash
# The package reader and graph compiler under libFuzzer and AddressSanitizer: about 60 s of
# fuzzing from the seeds in src/engine/fuzz/corpus, with a memory cap.
set -euo pipefail
source "$(dirname "$0")/../lib/fuzz.sh"
fuzz_build zb_engine_fuzz
fuzz_run engine src/engine/fuzz/zb_engine_fuzz "$top/src/engine/fuzz/corpus" 65536
