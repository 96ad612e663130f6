# velto_library(NAME SOURCES ... DEPS ...): one library per folder of the tree.
function(velto_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velto_test(NAME LABEL "area[;more]" [WEB_VIEW_TESTS regex] SOURCES ... DEPS ...): one GoogleTest binary; each test
# becomes a CTest test carrying the labels, so `ctest -L port` runs one area.
function(velto_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;WEB_VIEW_TESTS" "SOURCES;DEPS")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "VELTO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
    DISCOVERY_TIMEOUT 60)
  # Labels are applied after discovery: a list does not survive gtest_discover_tests' PROPERTIES.
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  # Tests matching WEB_VIEW_TESTS (a regular expression) make the engine's web view, whose
  # uninstrumented threads ThreadSanitizer cannot follow: they keep every label but "threads".
  set(web_view_labels "${ARG_LABEL}")
  list(REMOVE_ITEM web_view_labels threads)
  file(WRITE "${labels_file}"
    "foreach(_t IN LISTS ${name}_TESTS)\n"
    "  set(_labels \"${ARG_LABEL}\")\n"
    "  if(NOT \"${ARG_WEB_VIEW_TESTS}\" STREQUAL \"\" AND _t MATCHES \"${ARG_WEB_VIEW_TESTS}\")\n"
    "    set(_labels \"${web_view_labels}\")\n"
    "  endif()\n"
    "  set_tests_properties(\"\${_t}\" PROPERTIES LABELS \"\${_labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# velto_bench(NAME SOURCES ... DEPS ...): one Google Benchmark binary.
function(velto_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# velto_fuzz(NAME SOURCES ... DEPS ...): one libFuzzer target.
function(velto_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
