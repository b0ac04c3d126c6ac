# Shared by the fuzz stages: one clang build with libFuzzer and AddressSanitizer for all of
# them, configured once. Usage: source this file, then `fuzz_build <targets...>` and
# `fuzz_run <label> <binary below the build folder> <seed folder> <max input bytes>`.
# A crash, leak, timeout or memory blow-up fails the stage and leaves the input in
# $fuzz_dir/fuzz-artifacts-<label>.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
fuzz_dir=${ZB_BUILD_DIR:-$top/build}-fuzz
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=1

fuzz_build() {
    CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZB_BUILD_TESTS=OFF -DZB_BUILD_BENCHMARKS=OFF -DZB_BUILD_FUZZERS=ON \
        -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
    cmake --build "$fuzz_dir" --parallel "$(nproc)" --target "$@" >/dev/null
}

fuzz_run() {
    local label=$1 binary=$2 seeds=$3 max_len=$4 seconds=${5:-${ZB_FUZZ_SECONDS:-60}}
    local corpus=$fuzz_dir/fuzz-corpus-$label artifacts=$fuzz_dir/fuzz-artifacts-$label log=$fuzz_dir/fuzz-$label.log
    mkdir -p "$corpus" "$artifacts"
    cp "$seeds"/* "$corpus/"
    if ! (cd "$artifacts" && "$fuzz_dir/$binary" "$corpus" \
        -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
        -max_len="$max_len" -print_final_stats=1 >"$log" 2>&1); then
        cat "$log"
        echo "$label fuzz: failed; the input is in $artifacts"
        return 1
    fi
    tail -n 6 "$log"
}
