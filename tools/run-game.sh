#!/usr/bin/env bash
# Builds the runner and runs a game headless, writing its last frame to a PNG.
# Usage: tools/run-game.sh [GAME_URL_OR_FOLDER] [more `velto run` options]
#
# The runner is built in a tree of its own, build-run/, with the compiler, flags and ccache
# settings of the test command's plain tree (tools/test-all.sh): either command reuses what the
# other compiled. The build's lines go to build-run/build.log; the terminal gets its progress in
# tenths, anything the compiler or the build says besides, and the runner's own lines.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/setup.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=8G CCACHE_DEPEND=1 \
       CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
echo "run-game: building the runner in build-run/ (clang-14; the first time takes a while)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DVELTO_TESTS=OFF -DVELTO_BENCH=OFF >/dev/null
# Ninja's status lines ("[N/M] ...") become one line a tenth of the way; every other line passes.
set +e
cmake --build build-run --target velto 2>&1 | tee build-run/build.log | awk '
  /^\[[0-9]+\/[0-9]+\] / {
    split(substr($1, 2, length($1) - 2), n, "/")
    tenth = int(n[1] * 10 / n[2])
    if (tenth > shown) { shown = tenth; printf "run-game: build %d%% (%d of %d steps)\n", tenth * 10, n[1], n[2]; fflush() }
    next
  }
  { print; fflush() }'
built=${PIPESTATUS[0]}
set -e
if [ "$built" -ne 0 ]; then
  echo "run-game: the build failed (its whole output: build-run/build.log)" >&2
  exit "$built"
fi
game="${1:-examples/hello}"
[ $# -gt 0 ] && shift
mkdir -p out
./build-run/tools/velto/velto run "$game" --frames 120 --screenshot out/last-frame.png --home out/home "$@"
echo "run-game: wrote $root/out/last-frame.png"
