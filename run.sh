#!/usr/bin/env bash
# Installs what is missing, builds OrbeLune (Release) and starts it in the caller's
# folder (the program's working folder); arguments go to the program.
set -euo pipefail
caller=$(pwd)
repo=$(cd "$(dirname "$0")" && pwd)
cd "$repo"
bash scripts/deps.sh run
# build/ is shared with ./test.sh, so the libraries are built once for both. Without the
# test packages (./test.sh installs them) it is configured without tests and benchmarks;
# with them it keeps what was configured before.
extras=()
bash scripts/deps.sh --check test || extras=(-DORBELUNE_BUILD_TESTS=OFF -DORBELUNE_BUILD_BENCH=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${extras[@]}" >/dev/null
cmake --build build --target orbelune
cd "$caller"
exec "$repo/build/orbelune" "$@"
