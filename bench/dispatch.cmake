# Main-queue cost against a plain deque (included from bench/CMakeLists.txt).
velto_bench(velto_bench_dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_bench.cpp
  DEPS velto_port_dispatch)
