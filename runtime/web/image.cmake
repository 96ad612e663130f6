# Images: the native Image, its script class and load tasks, the image texture cache, decoding
# for texture uploads (stb_image, libpng for the PNGs it refuses), the GL pixel formats, the PNG and JPEG encoders and data-URL payloads. The image
# deletes its texture through the GL state shadow, and sizes are checked against port/gl's
# texture limit.
target_sources(velto_web PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cache.cpp)
target_link_libraries(velto_web PUBLIC velto_render velto_port_gl PNG::PNG PkgConfig::STB)
# Image is a bound object: keep our inline functions out of the script engine's reach, as
# runtime/core/script.cmake explains.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/image.cpp ${CMAKE_CURRENT_LIST_DIR}/image_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cache.cpp
  TARGET_DIRECTORY velto_web
  APPEND PROPERTY COMPILE_OPTIONS -fvisibility-inlines-hidden)
