# The "#header" side-file reader and the header list (with the freshness decision and the
# script header-object parser) over arbitrary bytes; seeds in corpus/http_headers_fuzz/.
velto_fuzz(http_headers_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_headers_fuzz.cpp DEPS velto_web)
# The target parses JSON itself (see runtime/web/CMakeLists.txt on RapidJSON's stack).
target_compile_options(http_headers_fuzz PRIVATE -fno-sanitize=pointer-overflow)
