#!/usr/bin/env bash
# Builds the Debian package of Cartofolio in build/package/ and prints its
# path. Reuses the Release build of ./run.sh or ./test.sh when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target cartofolio cartofolio_icons cartofolio_font
rm -f build/package/cartofolio_*.deb
(cd build && cpack -G DEB >/dev/null)
ls build/package/cartofolio_*.deb
