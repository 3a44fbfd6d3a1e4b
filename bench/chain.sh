#!/usr/bin/env bash
# The one-box chain on the benchmark capture: 300 frames of 640 x 480 8-bit mono (and 200 in
# colour), a 256 box, the best 75 frames, a plain and a sigma-clipped stack; on one thread and
# on every core. Prints one JSON line of bench/pipeline per run.
#   bench/chain.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/make_capture" --frames 300 --out "$tmp/mono.ser"
"$build/bench/make_capture" --frames 200 --colour --out "$tmp/colour.ser"
for threads in 1 "$(nproc)"; do
  for source in mono colour; do
    for sigma in "" --sigma; do
      echo "threads $threads, $source${sigma:+, sigma}:"
      OMP_NUM_THREADS=$threads "$build/bench/pipeline" --source "$tmp/$source.ser" --box 256 --limit 75 $sigma \
        --out "$tmp/out.tif" 2>/dev/null
    done
  done
done
