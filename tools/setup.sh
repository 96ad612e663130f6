#!/usr/bin/env bash
# Installs everything Velto builds, runs and tests with: Debian packages and the pinned npm
# packages. Idempotent: when everything is present it only checks and returns.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git clang-14 libclang-rt-14-dev
  # script engine, GL, storage, compression, images
  libjavascriptcoregtk-4.1-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libsqlite3-dev zlib1g-dev libminizip-dev libpng-dev libjpeg62-turbo-dev libstb-dev
  # the codings a response body may carry besides gzip and deflate
  libbrotli-dev libzstd-dev
  # networking, text, data
  libnspr4-dev rapidjson-dev libcurl4-openssl-dev libboost-dev libssl-dev ca-certificates
  libicu-dev libpango1.0-dev libcairo2-dev libharfbuzz-dev libfreetype-dev libfontconfig-dev
  # audio and video
  libopenal-dev libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  # media fixtures are made at test time by the command-line tool
  ffmpeg
  # platform layer
  libplist-dev uuid-dev libsdl2-dev libx11-dev
  # the web view: WebKitGTK (the engine of the JavaScriptCore above) and a private X server
  libwebkit2gtk-4.1-dev xvfb
  # the desktop window tests: pointer and keys synthesized on the X server
  xdotool
  # fonts
  fonts-dejavu-core fonts-liberation fonts-noto-cjk fonts-noto-color-emoji
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev nginx-light
  python3 python3-html5lib pngcheck imagemagick zip unzip unicode-data
  # the display renderer's shaders are checked against the reference GLSL compiler
  glslang-tools
  # the test command finds the processes of a build it lifts to an ordinary priority
  procps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, exactly as the lockfile pins them; skipped when node_modules matches it.
cd "$root"
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.velto-lock; then
  echo "setup: installing npm packages"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.velto-lock
fi
