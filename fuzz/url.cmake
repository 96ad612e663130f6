# URL parsing, resolution and resource-cache naming over arbitrary text; seeds in
# corpus/url_fuzz/ ("base\nrelative" lines and bare references).
velto_fuzz(url_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzz.cpp DEPS velto_core)
