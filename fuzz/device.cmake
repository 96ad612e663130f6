# The property-list reader and the user-defaults and secure-store file loaders.
velto_fuzz(device_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_fuzz.cpp DEPS velto_port_device)
