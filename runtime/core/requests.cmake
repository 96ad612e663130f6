# Resource and HTTP requests from scripts, and the entry page loader (the DOM parser's host): they
# reach the context's network service and script engine, so they sit with the table in
# velto_player.
target_sources(velto_player PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/script_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_page_loader.cpp)
