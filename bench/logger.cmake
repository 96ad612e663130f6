velto_bench(velto_bench_logger SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_bench.cpp DEPS velto_core)
