# Byte buffers, the file front with its game packages, the zip reader and the platform file
# utilities.
target_sources(velto_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/byte_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rc4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_utils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_files.cpp)
target_link_libraries(velto_core PUBLIC velto_port_device velto_port_ui PkgConfig::MINIZIP PkgConfig::STB)
