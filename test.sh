#!/usr/bin/env bash
# Installs what is missing, builds OrbeLune and runs every test.
#   SANITIZE=1 ./test.sh   builds and tests under ASan+UBSan in build-asan
#   JOBS=N                 parallel build and test jobs (default: every core)
#   FUZZ_SECONDS=N         length of each fuzz target's run (default 5; 0 skips)
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh test
export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-$(nproc)}

if [ "${SANITIZE:-0}" = "1" ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBELUNE_SANITIZE=ON -DORBELUNE_WERROR=ON \
    -DORBELUNE_BUILD_TESTS=ON -DORBELUNE_BUILD_BENCH=OFF >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  # ./run.sh may have left the tests and benchmarks out of this folder: bring them back.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBELUNE_WERROR=ON \
    -DORBELUNE_BUILD_TESTS=ON -DORBELUNE_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300

# Short bounded fuzz runs of every reader of outside files.
fuzz_seconds=${FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" != "0" ] && command -v clang++ >/dev/null && ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORBELUNE_FUZZ=ON -DORBELUNE_WERROR=ON -DORBELUNE_BUILD_APP=OFF -DORBELUNE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for f in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    echo "fuzz: $(basename "$f") for ${fuzz_seconds}s"
    mkdir -p "build-fuzz/corpus/$(basename "$f")"
    "$f" -max_total_time="$fuzz_seconds" -max_len=65536 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/$(basename "$f")-" "build-fuzz/corpus/$(basename "$f")" 2>&1 | tail -n 2
  done
fi
