#!/usr/bin/env bash
# Each source node and the resampler, driven directly, render the same bytes everywhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/lib/determinism.sh"
engine=$top/src/engine
same_bytes_everywhere sources "$engine/tests/sources_digest.cpp" "$engine/math/Math.cpp" \
    "$engine/samples/Resampler.cpp" "$engine/nodes/"{Osc,Noise,Sampler,Adsr,Lfo}Node.cpp
