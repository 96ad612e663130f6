# Every outside library comes from Debian (tools/setup.sh installs them) and is found here once,
# as an imported target, so that the folders below only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# libjpeg-turbo decodes JPEG (runtime/core/util's image format door).
find_package(JPEG REQUIRED)

pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The SDL window's own handling of X errors (port/ui/desktop).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

if(VELTO_TESTS OR VELTO_BENCH)
  find_package(GTest REQUIRED)
  # cpp-httplib: Debian builds it as a shared library and ships only a pkg-config file; a
  # CMake config, where one exists, is taken first.
  find_package(httplib CONFIG QUIET)
  if(NOT TARGET httplib::httplib)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)
  endif()
endif()
if(VELTO_BENCH)
  find_package(benchmark REQUIRED)
endif()
# Zip packages: minizip's unzip interface (runtime/core/zip_archive).
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# stb_image is not linked from the system: runtime/core/util compiles it from libstb-dev's
# headers (<stb/...>) with only the loaders that fuzz clean.
# ICU's common library: character boundaries of the runtime's text utilities (and port/text).
if(NOT TARGET PkgConfig::ICU_UC)
  pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
endif()
# JavaScriptCore's plain C API (runtime/core script engine and bindings).
if(NOT TARGET PkgConfig::JSC)
  pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
endif()
# The web view (port/webview): WebKitGTK 4.1, the engine over the same JavaScriptCore library.
if(NOT TARGET PkgConfig::WEBKITGTK)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()
# NSPR's date parser reads HTTP dates (runtime/web: Date, Expires, Last-Modified).
if(NOT TARGET PkgConfig::NSPR)
  pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
endif()
# The body codings port/net's content decoder undoes besides gzip and deflate: brotli's and
# zstd's streaming decoders (tests make their fixtures with the encoders).
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
if(VELTO_TESTS OR VELTO_BENCH)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
endif()
# libcurl over OpenSSL: the URL session of port/net.
if(NOT TARGET CURL::libcurl)
  find_package(CURL REQUIRED)
endif()
if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL REQUIRED)
endif()
# Boost.Beast (headers only) over Boost.Asio and OpenSSL: the WebSocket client of port/net.
if(NOT TARGET Boost::headers)
  find_package(Boost 1.74 REQUIRED)
endif()
# Text: Pango laid out and drawn by Cairo over fontconfig, FreeType and HarfBuzz (port/text).
if(NOT TARGET PkgConfig::PANGO)
  pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangofc pangoft2 harfbuzz fontconfig freetype2 cairo)
endif()
# SQLite 3: the SQLite back-end of localStorage (runtime/web/storage).
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
# OpenAL Soft plays sound; FFmpeg decodes audio files (port/audio).
if(NOT TARGET PkgConfig::OPENAL)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
endif()
if(NOT TARGET PkgConfig::FFMPEG_AUDIO)
  pkg_check_modules(FFMPEG_AUDIO REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
endif()
