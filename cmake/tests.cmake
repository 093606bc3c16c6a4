# Every ctest test is declared with a sentence that says what it checks, in
# the CMake file that declares it, so that a new test is one place to edit.
# scripts/docs writes the table of tests in tests/README.md from these, and
# the test docs_tests fails when a test has none or the table is stale.
#
#   ravelind_test(NAME name DESCRIPTION "what it checks" COMMAND ... [more add_test arguments])
#   ravelind_gtest(program DESCRIPTION "what it checks" [more gtest_discover_tests arguments])
#
# ravelind_gtest makes each GoogleTest case of the program a ctest test of
# its own, named Suite.Case; the table has one row for the program.
#
# The build collects the descriptions in test-descriptions.txt, one line
# each: the test's name or the program's, its kind (test or gtest) and the
# description, separated by tabs.
file(WRITE ${CMAKE_BINARY_DIR}/test-descriptions.txt "")

function(ravelind_describe row kind description)
  # The description becomes a cell of a Markdown table: one line, no "|".
  if(description STREQUAL "" OR description MATCHES "[|\t\n]")
    message(FATAL_ERROR "the test ${row} needs a DESCRIPTION of one line without '|'")
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/test-descriptions.txt "${row}\t${kind}\t${description}\n")
endfunction()

function(ravelind_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;DESCRIPTION" "")
  if(NOT arg_NAME)
    message(FATAL_ERROR "ravelind_test needs a NAME")
  endif()
  ravelind_describe(${arg_NAME} test "${arg_DESCRIPTION}")
  add_test(NAME ${arg_NAME} ${arg_UNPARSED_ARGUMENTS})
endfunction()

function(ravelind_gtest program)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  ravelind_describe(${program} gtest "${arg_DESCRIPTION}")
  include(GoogleTest)
  gtest_discover_tests(${program} ${arg_UNPARSED_ARGUMENTS})
endfunction()

# A GoogleTest program made of every .cpp file of the calling folder, linked
# against the program's core, the tests' file layouts and GoogleTest's main.
function(ravelind_gtest_program program)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "no sources for ${program} in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${program} ${sources})
  target_link_libraries(${program} PRIVATE ravelind_core ravelind_testfs gtest_main)
endfunction()
