# One ctest entry per GoogleTest suite of a test program, instead of one per case.
#
# A test program's start and end are what its short cases mostly cost (under the
# sanitizers each process pays for its page faults, its relocations and LeakSanitizer's
# scan at exit), so the cases of a suite share one process: the entry "Suite.*" runs
# the program with --gtest_filter=Suite.*, gtest names every case that fails in its
# output, and ctest's --repeat until-pass retries the whole entry. The cases of such a
# suite must not lean on each other (scripts/repeat-tests.sh shuffles them to show it).
# The suites named in OWN_PROCESS keep one entry per case, "Suite.Case": their cases end
# or signal the process, or start the console as a program of their own.
#
# The list is made when ctest runs (as gtest_discover_tests' PRE_TEST mode does): the
# program is asked for its cases (--gtest_list_tests) when it is newer than the list.
#
#   zox_test_suites(<target> CASE_TIMEOUT <s> [OWN_PROCESS <suites...>]
#                   [UNLOCKED <suites...>] [EXCLUDE <gtest patterns...>]
#                   [COSTS <Suite=seconds...>] [PROPERTIES <ctest properties...>])
#     CASE_TIMEOUT  the time one case may take: an entry of a suite gets it once plus a
#                   quarter of it for every further case of the suite (a hung case
#                   still ends its entry; the cases of a suite mostly take well under a
#                   second each, a few of them most of the time one case may take)
#     EXCLUDE       cases left out of this build (gtest filter patterns, e.g. Suite.* or
#                   Suite.Prefix*): a suite all of whose cases are left out has no entry
#     COSTS         the measured time of the long suites: ctest starts the entries of
#                   highest COST first, so that on a fresh build folder (no cost data
#                   of an earlier run yet) a long suite does not start last and end the
#                   run alone; an entry of an OWN_PROCESS suite gets its suite's cost
#                   divided by its number of cases
#     PROPERTIES    set on every entry (its TIMEOUT is taken from CASE_TIMEOUT)
#     UNLOCKED      suites whose entries get PROPERTIES without their RESOURCE_LOCK:
#                   suites of a program that holds a fixed port for its other suites
#                   but use none themselves (each passes with the ports taken), so that
#                   they run beside the locked ones instead of waiting in their line
set(ZOX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZoxTestSuitesAdd.cmake)

function(zox_test_suites target)
  cmake_parse_arguments(S "" "CASE_TIMEOUT" "OWN_PROCESS;UNLOCKED;EXCLUDE;COSTS;PROPERTIES" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # The properties go into the generated file as bracket arguments, one per word, so
  # that their semicolons, quotes and spaces reach set_tests_properties unchanged.
  set(props "")
  foreach(p IN LISTS S_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  set(exe "$<TARGET_FILE:${target}>")
  # A wrapper every entry runs under, as for gtest_discover_tests (one that records each
  # entry's processor time, say): the target's CROSSCOMPILING_EMULATOR.
  set(emulator "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>")
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${exe}]==])
  if(NOT EXISTS [==[${list_file}]==] OR [==[${exe}]==] IS_NEWER_THAN [==[${list_file}]==]
     OR [==[${include_file}]==] IS_NEWER_THAN [==[${list_file}]==]
     OR [==[${ZOX_TEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${list_file}]==])
    include([==[${ZOX_TEST_SUITES_SCRIPT}]==])
    zox_write_suite_tests(EXE [==[${exe}]==] OUT [==[${list_file}]==]
      WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==] CASE_TIMEOUT ${S_CASE_TIMEOUT} EMULATOR [==[${emulator}]==]
      OWN_PROCESS ${S_OWN_PROCESS} UNLOCKED ${S_UNLOCKED} EXCLUDE ${S_EXCLUDE} COSTS ${S_COSTS} PROPERTIES${props})
  endif()
  include([==[${list_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
