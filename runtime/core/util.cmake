# Shared utilities of the runtime core: URLs and cache names, MD5, base64, text encodings, the
# printf buffer, the id table and the async task pool.
target_sources(velto_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/url_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printf_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/id_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/async_task.cpp
)
# Charsets go through glibc's iconv (part of libc); character boundaries through ICU.
target_link_libraries(velto_core PUBLIC PkgConfig::ICU_UC Threads::Threads)
