# The DOM parser driver over arbitrary page bytes whose scripts write text back into the page;
# seeds in corpus/dom_fuzz/.
if(TARGET velto_web)
  velto_fuzz(dom_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dom_fuzz.cpp DEPS velto_web)
endif()
