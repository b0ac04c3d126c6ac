#!/usr/bin/env bash
# The filter, equaliser, utility and effect nodes must render the same bytes with GCC and Clang,
# at -O0 and -O2 (no FMA contraction, no fast-math, no library transcendentals).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZB_BUILD_DIR:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
engine="$top/src/engine"
sources=("$top/scripts/test.d/effects-determinism.cpp" "$engine/math/Math.cpp" "$engine/graph/EngineProfile.cpp"
         "$build/src/engine/generated/NodeReferenceData.cpp" "$engine/nodes/DelayMemory.cpp")
for kind in Svf Eq Gain Mix Width Saturate Chorus Delay Reverb; do
    sources+=("$engine/nodes/${kind}Node.cpp")
done
reference=""
for compiler in g++ clang++; do
    for level in -O0 -O2; do
        out="$work/${compiler}${level}"
        "$compiler" -std=c++17 $level -ffp-contract=off -fno-fast-math -I"$engine" "${sources[@]}" -o "$out"
        digest=$("$out" | sha256sum | cut -d' ' -f1)
        echo "effects determinism: $compiler $level $digest"
        if [ -z "$reference" ]; then
            reference=$digest
        elif [ "$digest" != "$reference" ]; then
            echo "effects determinism: $compiler $level renders differently" >&2
            exit 1
        fi
    done
done
