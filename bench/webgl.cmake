# The cost of a WebGL call from script against the same GL calls made from C++ (included from
# bench/CMakeLists.txt).
velto_bench(velto_bench_webgl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/webgl_bench.cpp
  DEPS velto_render)
target_compile_options(velto_bench_webgl PRIVATE -fvisibility-inlines-hidden)
