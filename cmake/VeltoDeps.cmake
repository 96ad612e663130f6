# Every outside library comes from Debian (tools/setup.sh installs them) and is found here once,
# as an imported target, so that the folders below only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

if(VELTO_TESTS)
  find_package(GTest REQUIRED)
  # cpp-httplib is header-only; Debian's package also ships a CMake config.
  find_package(httplib REQUIRED)
endif()
if(VELTO_BENCH)
  find_package(benchmark REQUIRED)
endif()
