# GL state shadow and render-context switch costs against raw GL calls (included from
# bench/CMakeLists.txt).
velto_bench(velto_bench_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
  DEPS velto_render)
