#!/usr/bin/env bash
# Installs what is missing, builds OrbeLune (Release) and starts it in the caller's
# folder (the program's working folder); arguments go to the program.
set -euo pipefail
caller=$(pwd)
repo=$(cd "$(dirname "$0")" && pwd)
cd "$repo"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orbelune
cd "$caller"
exec "$repo/build/orbelune" "$@"
