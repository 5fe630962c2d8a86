#!/usr/bin/env bash
# Installs what is missing, builds and starts Cartofolio.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target cartofolio
exec build/bin/cartofolio "$@"
