# Test support for port/dispatch: the frame driver (included from tests/support/CMakeLists.txt).
velto_library(velto_test_dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_driver.cpp
  DEPS velto_port_dispatch)
