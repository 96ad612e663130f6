# velto_library(NAME SOURCES ... DEPS ...): one library per folder of the tree.
function(velto_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velto_test(NAME LABEL "area[;more]" [WEB_VIEW_TESTS filter] SOURCES ... DEPS ...): one GoogleTest binary,
# run by CTest as one test carrying the labels, so `ctest -L port` runs one area. The binary runs
# all its cases in one process: starting a process a case cost the suite more than half its time.
# One case runs with the binary's own filter (`build/tests/.../NAME --gtest_filter=Suite.Case`).
#
# With VELTO_TESTS_LABEL set (the test command's plain tree sets "plain"), only the programs that
# carry that label are built with the tree and run by CTest; the others stay targets that can be
# built by name.
function(velto_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL;WEB_VIEW_TESTS" "SOURCES;DEPS")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  set(selected ON)
  if(VELTO_TESTS_LABEL AND NOT "${VELTO_TESTS_LABEL}" IN_LIST ARG_LABEL)
    set(selected OFF)
  endif()
  if(NOT selected)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  # Programs under tests/ share the flags the shared precompiled header was made with.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/" at)
  if(TARGET velto_test_pch AND at EQUAL 0)
    target_precompile_headers(${name} REUSE_FROM velto_test_pch)
  endif()
  # Cases matching WEB_VIEW_TESTS (a GoogleTest filter such as "*OpensTheWebPage*:*Other*") make
  # the engine's web view, whose uninstrumented threads ThreadSanitizer cannot follow: the
  # ThreadSanitizer tree leaves them out.
  set(filter)
  if(VELTO_SANITIZE_THREAD AND ARG_WEB_VIEW_TESTS)
    set(filter "--gtest_filter=-${ARG_WEB_VIEW_TESTS}")
  endif()
  if(NOT selected)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY VELTO_SELECTED_TESTS ${name})
  add_test(NAME ${name} COMMAND ${name} ${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}"
    ENVIRONMENT "VELTO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  # A program listed in VELTO_TEST_COSTS (NAME=SECONDS) starts before the shorter ones.
  foreach(entry IN LISTS VELTO_TEST_COSTS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# velto_exclude_unselected(DIR): with VELTO_TESTS_LABEL set, every library and program under DIR
# that CTest does not run leaves the tree's default build; what the selected programs link is
# still built for them.
function(velto_exclude_unselected dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(selected GLOBAL PROPERTY VELTO_SELECTED_TESTS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if((type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE") AND NOT target IN_LIST selected)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    velto_exclude_unselected(${subdirectory})
  endforeach()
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
