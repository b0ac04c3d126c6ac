#!/usr/bin/env bash
# The decoding of server bytes under libFuzzer and AddressSanitizer: the event-stream parser,
# and an answer's header lines and body, about 30 s each from the seeds in src/net/fuzz.
set -euo pipefail
source "$(dirname "$0")/../lib/fuzz.sh"
fuzz_build zb_net_sse_fuzz zb_net_head_fuzz
seconds=${ZB_NET_FUZZ_SECONDS:-30}
fuzz_run sse src/net/fuzz/zb_net_sse_fuzz "$top/src/net/fuzz/corpus-sse" 16384 "$seconds"
fuzz_run head src/net/fuzz/zb_net_head_fuzz "$top/src/net/fuzz/corpus-head" 16384 "$seconds"
