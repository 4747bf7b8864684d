#!/usr/bin/env bash
# Configures and builds Kartolino. Usage: scripts/build.sh [--sanitize] [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  opts+=(-DKARTOLINO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
# Configure on the first run, and again whenever options are given.
if [ ! -f "$dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja "${opts[@]}" "$@"
fi
cmake --build "$dir" --parallel "$(nproc)"
