# Script engine, script values, bound objects, class definitions and typed arrays, and the
# ExternalInterface registry that "@onJSError" reaches the host through.
target_sources(velto_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/js_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typed_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bound_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/external_interface.cpp)
target_link_libraries(velto_core PUBLIC PkgConfig::JSC velto_port_base velto_port_dispatch)
# JavaScriptCore shares inline library functions with the program (std::shared_ptr's release
# among them). Ours must stay hidden: exported, the engine would call our sanitizer-instrumented
# copies, whose vptr checks cannot read the engine's RTTI-less objects.
set_property(SOURCE
  ${CMAKE_CURRENT_LIST_DIR}/js_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typed_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bound_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/external_interface.cpp
  TARGET_DIRECTORY velto_core
  APPEND PROPERTY COMPILE_OPTIONS -fvisibility-inlines-hidden)
