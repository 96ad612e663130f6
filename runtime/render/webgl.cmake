# The native WebGL context: the context and its drawing buffer, the WebGL objects, the
# operations, texture uploads and pixel transfer.
target_sources(velto_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webgl_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webgl_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webgl_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webgl_pixels.cpp)
