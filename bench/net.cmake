# Small GETs through the URL session (engine thread and delegate-queue hops) against a plain
# blocking libcurl handle, both against one nginx on 127.0.0.1 (included from bench/CMakeLists.txt).
if(TARGET velto_port_net)
  velto_bench(velto_bench_net
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../tests/port/net/net_test_util.cpp
    DEPS velto_port_net CURL::libcurl OpenSSL::Crypto)
endif()
