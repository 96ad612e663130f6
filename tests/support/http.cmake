# The loopback HTTP server of the tests (cpp-httplib on 127.0.0.1).
velto_library(velto_test_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_server.cpp
  DEPS httplib::httplib Threads::Threads)
