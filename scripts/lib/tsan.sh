# Shared by the ThreadSanitizer stages: one build folder for all of them, configured once.
# Usage: source this file, then `tsan_build <targets...>`; the folder is in $tsan_dir.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
tsan_dir=${ZB_BUILD_DIR:-$top/build}-tsan
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1${TSAN_EXTRA:+ $TSAN_EXTRA}"

tsan_build() {
    cmake -S "$top" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZB_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >/dev/null
    cmake --build "$tsan_dir" --parallel "$(nproc)" --target "$@" >/dev/null
}
