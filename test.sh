#!/usr/bin/env bash
# Installs what is missing, builds OrbeLune and runs every test.
#   SANITIZE=1 ./test.sh   builds and tests under ASan+UBSan in build-asan
#   JOBS=N                 parallel build and test jobs (default: every core)
#   FUZZ_SECONDS=N         upper bound of each fuzz target's run (default 60; 0 skips)
#   FUZZ_SEED=N            the fuzzer's seed (default 1)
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

# Bounded fuzz runs of every reader of outside files, the same on every run: no corpus,
# a fixed seed and a fixed number of runs per target (a few seconds each here). Comparison
# tracing (-use_cmp) is off and address randomisation too where the system allows it,
# because both let pointer values steer the mutations. FUZZ_SECONDS only stops a run
# that is far slower than expected; such a run is not the fixed one and says so.
fuzz_seconds=${FUZZ_SECONDS:-60}
fuzz_seed=${FUZZ_SEED:-1}
declare -A fuzz_runs=(
  [fuzz_avi]=8000 [fuzz_batchscript]=300000 [fuzz_bmp]=300000 [fuzz_darkflat]=20000 [fuzz_fits]=10000 [fuzz_gamma]=5000
  [fuzz_inifile]=100000 [fuzz_jpeg]=300000 [fuzz_png]=300000 [fuzz_pointsfile]=100000 [fuzz_schemefiles]=50000 [fuzz_ser]=8000
  [fuzz_tiff]=300000
)
default_runs=20000
if [ "$fuzz_seconds" != "0" ] && command -v clang++ >/dev/null && ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORBELUNE_FUZZ=ON -DORBELUNE_WERROR=ON -DORBELUNE_BUILD_APP=OFF -DORBELUNE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs"
  norandom=()
  setarch -R true 2>/dev/null && norandom=(setarch -R)
  # The environment's size moves the stack and some targets write their input to a file
  # in TMPDIR, whose name's length shows in the coverage: each target runs with the same
  # few variables and a folder name of one length.
  fuzz_tmp=$(mktemp -d /tmp/orbelune-fuzz.XXXXXX)
  trap 'rm -rf "$fuzz_tmp"' EXIT
  failed=()
  for f in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    runs=${fuzz_runs[$name]:-$default_runs}
    log="build-fuzz/$name.log"
    status=0
    env -i PATH=/usr/bin:/bin TMPDIR="$fuzz_tmp" "${norandom[@]}" "$f" -seed="$fuzz_seed" -runs="$runs" -max_total_time="$fuzz_seconds" -use_cmp=0 \
      -max_len=65536 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/$name-" >"$log" 2>&1 || status=$?
    # "#N DONE cov: .. ft: .. corp: .." without the speed and memory, which vary
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+/\1 runs, /; s/[[:space:]]+(lim|exec\/s):.*//' || true)
    if [ "$status" -ne 0 ] || [ -z "$done_line" ]; then
      cat "$log"
      echo "fuzz: $name FAILED (exit status $status, seed $fuzz_seed, $runs runs): its report is above"
      failed+=("$name")
    elif [ "${done_line%%[^0-9]*}" -lt "$runs" ]; then
      echo "fuzz: $name: stopped by FUZZ_SECONDS=$fuzz_seconds after $done_line (of $runs: not the fixed run)"
    else
      echo "fuzz: $name: seed $fuzz_seed, $done_line"
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}"
    exit 1
  fi
fi
