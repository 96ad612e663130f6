# Image bytes probed, decoded with every option and converted, and read as a data URL; seeds in
# corpus/image_fuzz/ (tiny files of every format the decoders take).
if(TARGET velto_web)
  velto_fuzz(image_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_fuzz.cpp DEPS velto_web)
endif()
