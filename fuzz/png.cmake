velto_fuzz(png_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fuzz.cpp DEPS velto_port_gl)
