#!/usr/bin/env bash
# Whole-engine renders (package load, voices, every effect kind, output stage) are the same bytes
# everywhere.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/scripts/lib/determinism.sh"
engine=$top/src/engine
mapfile -t sources < <(find "$engine" -name '*.cpp' -not -path '*/tests/*' -not -path '*/bench/*' -not -path '*/fuzz/*' -not -path '*/demo/*' | sort)
# The node reference is compiled in from a file the main build generates at configure time.
sources+=("$engine/tests/render_digest.cpp" "${ZB_BUILD_DIR:-$top/build}/src/engine/generated/NodeReferenceData.cpp")
DETERMINISM_FLAGS="-I$engine/tests/runtime" same_bytes_everywhere engine "${sources[@]}"
