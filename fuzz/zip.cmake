# The zip reader over arbitrary archive bytes; seeds (tiny archives of each kind the reader meets)
# in corpus/zip_fuzz/.
velto_fuzz(zip_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_fuzz.cpp DEPS velto_core)
