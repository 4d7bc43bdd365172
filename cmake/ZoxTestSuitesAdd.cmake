# Run by ctest (cmake/ZoxTestSuites.cmake): asks a test program for its cases and writes
# the file of its entries, one per suite ("Suite.*") or, for the suites that need their
# own process, one per case ("Suite.Case").
function(zox_write_suite_tests)
  cmake_parse_arguments(A "" "EXE;OUT;WORKDIR;CASE_TIMEOUT;EMULATOR" "OWN_PROCESS;UNLOCKED;EXCLUDE;COSTS;PROPERTIES" ${ARGN})
  execute_process(COMMAND ${A_EMULATOR} "${A_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKDIR}" TIMEOUT 60
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${A_EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
  endif()

  # The listing: "Suite." (a typed suite adds "  # TypeParam = ..."), then its cases,
  # indented by two spaces (a parameterised one adds "  # GetParam() = ...").
  set(suites "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "")
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${A_EXE} --gtest_list_tests listed no case:\n${listing}")
  endif()

  # The left-out patterns as a regular expression over "Suite.Case" (gtest's * and ?).
  set(excluded "")
  foreach(pattern IN LISTS A_EXCLUDE)
    string(REGEX REPLACE "([.+^$()|\\[\\]{}\\\\])" "\\\\\\1" rx "${pattern}")
    string(REPLACE "*" ".*" rx "${rx}")
    string(REPLACE "?" "." rx "${rx}")
    list(APPEND excluded "^${rx}$")
  endforeach()
  list(JOIN excluded "|" excluded)

  set(command "")
  foreach(word IN LISTS A_EMULATOR ITEMS "${A_EXE}")
    string(APPEND command "[==[${word}]==] ")
  endforeach()
  # The suites named in UNLOCKED get the properties without their RESOURCE_LOCK.
  set(props "")
  set(props_unlocked "")
  set(skip_value OFF)
  foreach(p IN LISTS A_PROPERTIES)
    string(APPEND props " [==[${p}]==]")
    if(skip_value)
      set(skip_value OFF)
    elseif(p STREQUAL "RESOURCE_LOCK")
      set(skip_value ON)
    else()
      string(APPEND props_unlocked " [==[${p}]==]")
    endif()
  endforeach()
  set(props_locked "${props}")
  # The entries of all programs of a folder are read into one scope: an entry name that
  # another program of the folder took already (one suite name in two programs) stops
  # the run instead of hiding one of them.
  string(CONCAT out "# Written by cmake/ZoxTestSuitesAdd.cmake from ${A_EXE} --gtest_list_tests.\n"
    "macro(zox_entry_once name)\n"
    "  string(MAKE_C_IDENTIFIER \"zox_entry_\${name}\" zox_entry_key)\n"
    "  if(DEFINED \${zox_entry_key})\n"
    "    message(FATAL_ERROR \"ctest entry \${name}: in \${\${zox_entry_key}} and [==[${A_EXE}]==]\")\n"
    "  endif()\n"
    "  set(\${zox_entry_key} [==[${A_EXE}]==])\n"
    "endmacro()\n")
  foreach(suite IN LISTS suites)
    set(kept "")
    set(left_out "")
    foreach(case IN LISTS cases_${suite})
      if(excluded AND "${suite}.${case}" MATCHES "${excluded}")
        list(APPEND left_out "${suite}.${case}")
      elseif(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        list(APPEND kept "${case}")
      endif()
    endforeach()
    list(LENGTH kept count)
    if(count EQUAL 0)
      continue()
    endif()
    set(cost "")
    foreach(item IN LISTS A_COSTS)
      if(item MATCHES "^(.+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
        set(cost "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    list(FIND A_UNLOCKED "${suite}" unlocked)
    if(unlocked GREATER_EQUAL 0)
      set(props "${props_unlocked}")
    else()
      set(props "${props_locked}")
    endif()
    list(FIND A_OWN_PROCESS "${suite}" own) # ctest reads this file without the project's policies
    if(own GREATER_EQUAL 0)
      set(cost_prop "")
      if(NOT cost STREQUAL "")
        math(EXPR cost "(${cost} + ${count} - 1) / ${count}")
        set(cost_prop " COST ${cost}")
      endif()
      foreach(case IN LISTS kept)
        set(name "${suite}.${case}")
        string(APPEND out "zox_entry_once([==[${name}]==])\nadd_test([==[${name}]==] ${command}[==[--gtest_filter=${name}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKDIR}]==]"
          " LABELS zox_case${props}${cost_prop} TIMEOUT ${A_CASE_TIMEOUT})\n")
      endforeach()
    else()
      set(filter "${suite}.*")
      if(left_out)
        list(JOIN left_out ":" negative)
        string(APPEND filter "-${negative}")
      endif()
      math(EXPR timeout "${A_CASE_TIMEOUT} + (${count} - 1) * ${A_CASE_TIMEOUT} / 4")
      set(cost_prop "")
      if(NOT cost STREQUAL "")
        set(cost_prop " COST ${cost}")
      endif()
      set(name "${suite}.*")
      string(APPEND out "zox_entry_once([==[${name}]==])\nadd_test([==[${name}]==] ${command}[==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${A_WORKDIR}]==]"
        " LABELS zox_suite${props}${cost_prop} TIMEOUT ${timeout})\n")
    endif()
  endforeach()
  file(WRITE "${A_OUT}" "${out}")
endfunction()
