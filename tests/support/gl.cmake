# The GL harness and PNG comparison shared by every test that draws.
velto_library(velto_test_gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gl_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/png_compare.cpp
  DEPS velto_port_gl GTest::gtest)
