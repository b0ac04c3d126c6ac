#!/usr/bin/env bash
# Each filter, equaliser, utility and effect node, driven directly, renders the same bytes
# everywhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/lib/determinism.sh"
engine=$top/src/engine
same_bytes_everywhere effects "$engine/tests/effects_digest.cpp" "$engine/math/Math.cpp" \
    "$engine/graph/EngineProfile.cpp" "${ZB_BUILD_DIR:-$top/build}/src/engine/generated/NodeReferenceData.cpp" \
    "$engine/nodes/DelayMemory.cpp" "$engine/nodes/"{Svf,Eq,Gain,Mix,Width,Saturate,Chorus,Delay,Reverb}Node.cpp
