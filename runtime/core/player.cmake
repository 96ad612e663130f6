# The image system, the frame timing and the current-context seam belong to the core proper.
target_sources(velto_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_context.cpp)

# The runtime context and its frame: the one library of the runtime that wires the services of
# render/ and web/ together (the rest of core stays below them), so it is a library of its own
# over velto_core, velto_render and velto_web. The platform side (runtime/platform) drives it.
velto_library(velto_player
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/native_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/runtime_services.cpp
  DEPS velto_core velto_render velto_web velto_port_device)
# Bound objects and the engine's headers: keep our inline functions out of the engine's reach,
# as script.cmake explains.
target_compile_options(velto_player PRIVATE -fvisibility-inlines-hidden)
