# DOM node views (Node, Text, HTMLElement and its kinds) over the DOM parser's tree.
target_sources(velto_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dom_node.cpp)
