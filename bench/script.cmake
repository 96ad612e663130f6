# One call from script into a bound native against a raw JavaScriptCore callback, and the
# hand-off of a Float32Array (included from bench/CMakeLists.txt).
velto_bench(velto_bench_script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_bench.cpp
  DEPS velto_core)
