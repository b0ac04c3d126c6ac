#!/usr/bin/env bash
# The source nodes and the resampler must render the same bytes with GCC and Clang, at -O0
# and -O2 (no FMA contraction, no fast-math, no library transcendentals).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
engine="$top/src/engine"
sources=("$top/scripts/test.d/sources-determinism.cpp" "$engine/math/Math.cpp" "$engine/samples/Resampler.cpp"
         "$engine/nodes/OscNode.cpp" "$engine/nodes/NoiseNode.cpp" "$engine/nodes/SamplerNode.cpp"
         "$engine/nodes/AdsrNode.cpp" "$engine/nodes/LfoNode.cpp")
reference=""
for compiler in g++ clang++; do
    for level in -O0 -O2; do
        out="$work/${compiler}${level}"
        "$compiler" -std=c++17 $level -ffp-contract=off -fno-fast-math -I"$engine" "${sources[@]}" -lpthread -o "$out"
        digest=$("$out" | sha256sum | cut -d' ' -f1)
        echo "sources determinism: $compiler $level $digest"
        if [ -z "$reference" ]; then
            reference=$digest
        elif [ "$digest" != "$reference" ]; then
            echo "sources determinism: $compiler $level renders differently" >&2
            exit 1
        fi
    done
done
