# WebGL for scripts: the extension registry and objects, the object and extension script
# classes, and the WebGLRenderingContext binding (included from runtime/render/CMakeLists.txt).
target_sources(velto_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/webgl_extensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webgl_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/webgl_binding.cpp)
