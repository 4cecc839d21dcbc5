#!/usr/bin/env bash
# Configures and builds tolvanik in build/ (module in build/module).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j "$(nproc)"
