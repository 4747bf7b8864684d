#!/usr/bin/env bash
# Builds the Debian package (CPack) into build/package/: kartolino, kartolino-cli, the menu entry,
# the icons, both man pages and the README. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh > /dev/null
rm -f build/package/kartolino_*.deb
(cd build && cpack -G DEB > /dev/null)
ls build/package/kartolino_*.deb
