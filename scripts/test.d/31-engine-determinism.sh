#!/usr/bin/env bash
# Whole-engine renders (package load, voices, every effect kind, output stage) must be the same
# bytes with GCC and Clang, at -O0 and -O2: no FMA contraction, no fast-math, no library
# transcendentals anywhere on the render path.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
engine="$top/src/engine"
build=${ZB_BUILD_DIR:-$top/build}
work=$build/engine-determinism
mkdir -p "$work"
launcher=$(command -v ccache || true)
flags=(-std=c++17 -ffp-contract=off -fno-fast-math -I"$engine" -I"$top/src" -I"$engine/tests/runtime"
       $(pkg-config --cflags libzip sndfile))
libs=($(pkg-config --libs libzip sndfile) -lcrypto -lpthread)
mapfile -t sources < <(find "$engine" -name '*.cpp' -not -path '*/tests/*' -not -path '*/bench/*' -not -path '*/fuzz/*' | sort)
# The node reference is compiled in from a file the main build generates at configure time.
sources+=("$engine/tests/render_digest.cpp" "$build/src/engine/generated/NodeReferenceData.cpp")

reference=""
for compiler in g++ clang++; do
    for level in -O0 -O2; do
        dir="$work/${compiler}${level}"
        mkdir -p "$dir"
        printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
            'o="$0/$(echo "{}" | md5sum | cut -c1-12).o"; '"$launcher"' '"$compiler"' '"$level"' '"${flags[*]}"' -c "{}" -o "$o"' "$dir"
        "$compiler" "$dir"/*.o "${libs[@]}" -o "$dir/render_digest"
        digest=$("$dir/render_digest" | sha256sum | cut -d' ' -f1)
        echo "engine determinism: $compiler $level $digest"
        if [ -z "$reference" ]; then
            reference=$digest
        elif [ "$digest" != "$reference" ]; then
            echo "engine determinism: $compiler $level renders differently" >&2
            exit 1
        fi
    done
done
