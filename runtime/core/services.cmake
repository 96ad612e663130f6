# Script timers belong to the core proper.
target_sources(velto_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/timers.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/timers.cpp
  TARGET_DIRECTORY velto_core APPEND PROPERTY COMPILE_OPTIONS -fvisibility-inlines-hidden)

# The velto_native table reaches into the runtime context (its timers, clock, reload) and the
# screen adapter, so it sits with the context in velto_player, which also carries the built-in
# scripts (runtime/scripts).
target_sources(velto_player PRIVATE ${CMAKE_CURRENT_LIST_DIR}/native_table.cpp)
target_link_libraries(velto_player PUBLIC velto_scripts)
