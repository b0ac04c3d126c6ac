# Shared by the determinism stages: renders must be the same bytes with GCC and Clang, at -O0 and
# -O2 (no FMA contraction, no fast-math, no library transcendentals on the render path).
# Usage: source this file, then `same_bytes_everywhere <label> <sources...>` (extra compiler flags,
# such as include folders, in $DETERMINISM_FLAGS): each source is
# compiled with every compiler and level (in parallel, through ccache when present), linked with
# the engine's libraries, run, and its standard output compared by SHA-256.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

same_bytes_everywhere() {
    local label=$1
    shift
    local engine=$top/src/engine
    local work=${ZB_BUILD_DIR:-$top/build}/determinism/$label
    local launcher
    launcher=$(command -v ccache || true)
    local flags="-std=c++17 -ffp-contract=off -fno-fast-math -I$engine -I$top/src ${DETERMINISM_FLAGS:-} $(pkg-config --cflags libzip sndfile)"
    local libs
    libs="$(pkg-config --libs libzip sndfile) -lcrypto -lpthread"
    local reference="" compiler level dir digest
    for compiler in g++ clang++; do
        for level in -O0 -O2; do
            dir=$work/$compiler$level
            rm -rf "$dir" && mkdir -p "$dir"
            printf '%s\n' "$@" | xargs -P "$(nproc)" -I{} sh -c \
                'exec '"$launcher"' '"$compiler $level $flags"' -c "$1" -o "$0/$(printf %s "$1" | md5sum | cut -c1-12).o"' "$dir" {}
            # shellcheck disable=SC2086
            "$compiler" "$dir"/*.o $libs -o "$dir/run"
            digest=$("$dir/run" | sha256sum | cut -d' ' -f1)
            echo "$label determinism: $compiler $level $digest"
            if [ -z "$reference" ]; then
                reference=$digest
            elif [ "$digest" != "$reference" ]; then
                echo "$label determinism: $compiler $level renders differently" >&2
                return 1
            fi
        done
    done
}
