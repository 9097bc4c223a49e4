#!/usr/bin/env bash
# Builds the library with ASan, UBSan and GCC's block coverage in $FUZZ_BUILD,
# links each harness with libFuzzer's driver (Debian's libclang-rt-14-dev, or
# FUZZER_LIB), writes seed corpora from seeded runs, and fuzzes each harness
# for $FUZZ_SECONDS. Findings land in $FUZZ_BUILD/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${FUZZ_BUILD:-$root/build-fuzz}")
seconds=${FUZZ_SECONDS:-300}
jobs=${FUZZ_JOBS:-2}
runtimes=/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a
lib=${FUZZER_LIB:-$(ls $runtimes 2>/dev/null | tail -1)}
[ -f "$lib" ] || { echo "no libFuzzer runtime: apt-get install libclang-rt-14-dev"; exit 1; }
cov="-fsanitize-coverage=trace-pc,trace-cmp"
if [ ! -f "$out/lib/build.ninja" ]; then
    # The coverage flags come after the compiler checks, whose test programs lack the hooks.
    cmake -S "$root" -B "$out/lib" -G Ninja -DBRENVALD_PYTHON=OFF -DBRENVALD_TESTS=OFF \
        -DBRENVALD_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake -B "$out/lib" -DCMAKE_CXX_FLAGS="-O1 $cov"
fi
cmake --build "$out/lib" --target brenvald_core
flags="-O1 -g -std=c++23 -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -ffp-contract=off -I$root/src -I$out/lib/generated"
g++ -O2 -c "$root/tests/fuzz/coverage.cpp" -o "$out/coverage.o"
# The driver has a trace-pc hook of its own that counts nothing: ours, linked first, wins.
for h in resume settings tree network problem; do
    g++ $flags $cov "$root/tests/fuzz/fuzz_$h.cpp" "$out/coverage.o" "$out/lib/libbrenvald_core.a" \
        -ltbb -lsleef "$lib" -Wl,--allow-multiple-definition -o "$out/fuzz_$h"
done
# Seeds from the package as built in $BUILD (make build first).
PYTHONPATH="${BUILD_PYTHON:-$root/build/python}" "${PYTHON:-$root/.venv/bin/python}" \
    "$root/tests/fuzz/seeds.py" "$out/seeds"
mkdir -p "$out/findings"
# TBB keeps an observer for the life of the process, which the leak check would report.
export ASAN_OPTIONS=detect_leaks=0
for h in resume settings tree network problem; do
    mkdir -p "$out/corpus/$h"
    (cd "$out/findings" && FUZZ_KNOWN="$out/seeds/resume" "$out/fuzz_$h" "$out/corpus/$h" \
        "$out/seeds/$h" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
        -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 -max_len=1048576)
done
