#!/usr/bin/env bash
# Builds the runner and runs a game headless, writing its last frame to a PNG.
# Usage: tools/run-game.sh [GAME_URL_OR_FOLDER] [more `velto run` options]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTO_TESTS=OFF -DVELTO_BENCH=OFF >/dev/null
cmake --build build-run --target velto
game="${1:-examples/hello}"
[ $# -gt 0 ] && shift
mkdir -p out
./build-run/tools/velto/velto run "$game" --frames 120 --screenshot out/last-frame.png --home out/home "$@"
echo "wrote out/last-frame.png"
