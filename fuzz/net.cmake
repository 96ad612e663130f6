# Response head lines as a server sends them, and request URL escaping and resolution, over
# arbitrary bytes; seeds in corpus/net_head_fuzz/.
if(TARGET velto_port_net)
  velto_fuzz(net_head_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_head_fuzz.cpp DEPS velto_port_net)
endif()
