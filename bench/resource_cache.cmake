# Small cached resources answered from the resource cache through the network manager, against
# reading the same files directly.
velto_bench(velto_bench_resource_cache SOURCES ${CMAKE_CURRENT_LIST_DIR}/resource_cache_bench.cpp
  DEPS velto_web velto_core)
