# The script-visible DOM (Node, Text, HTMLElement and its kinds, the DomParser class) and the
# read-only node views over the DOM parser's tree.
target_sources(velto_web PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dom_node.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dom_node_view.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/dom_node.cpp
  TARGET_DIRECTORY velto_web
  APPEND PROPERTY COMPILE_OPTIONS -fvisibility-inlines-hidden)
