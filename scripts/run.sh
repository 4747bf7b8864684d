#!/usr/bin/env bash
# Installs what is missing, builds and starts Kartolino. Its data file lives beside the built program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
exec ./build/src/app/kartolino "$@"
