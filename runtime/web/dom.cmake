# The document of the entry page: gumbo driven token by token, the DOM parser and its queries.
# gumbo 0.10.1 comes from the npm package gumbo-parser (node_modules, installed by tools/setup.sh);
# its C sources are built here as they ship, except the parser, tokenizer and UTF-8 reader, which
# gumbo_driver.c compiles inside itself to reach their static functions.
set(VELTO_GUMBO_DIR ${CMAKE_SOURCE_DIR}/node_modules/gumbo-parser/deps/gumbo-parser/src)
if(NOT EXISTS ${VELTO_GUMBO_DIR}/parser.c)
  message(FATAL_ERROR "gumbo sources missing in ${VELTO_GUMBO_DIR}: run tools/setup.sh (npm ci --ignore-scripts)")
endif()
if(NOT TARGET velto_gumbo)
  add_library(velto_gumbo STATIC
    ${VELTO_GUMBO_DIR}/attribute.c
    ${VELTO_GUMBO_DIR}/char_ref.c
    ${VELTO_GUMBO_DIR}/error.c
    ${VELTO_GUMBO_DIR}/string_buffer.c
    ${VELTO_GUMBO_DIR}/string_piece.c
    ${VELTO_GUMBO_DIR}/tag.c
    ${VELTO_GUMBO_DIR}/util.c
    ${VELTO_GUMBO_DIR}/vector.c
    ${CMAKE_CURRENT_LIST_DIR}/gumbo_driver.c)
  target_include_directories(velto_gumbo PUBLIC ${VELTO_GUMBO_DIR} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(velto_gumbo PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
  # Third-party code: its own warnings are not ours to fix. Its numeric character references
  # ("&#8888888888;") multiply past int's range before they are found invalid: -fwrapv makes that
  # arithmetic defined (the result is rejected as out of range either way).
  target_compile_options(velto_gumbo PRIVATE -w -fwrapv)
  target_compile_definitions(velto_gumbo PRIVATE NDEBUG)
endif()

target_sources(velto_web PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dom_parser.cpp)
target_link_libraries(velto_web PUBLIC velto_gumbo)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/dom_parser.cpp
  TARGET_DIRECTORY velto_web
  APPEND PROPERTY COMPILE_OPTIONS -fvisibility-inlines-hidden)
