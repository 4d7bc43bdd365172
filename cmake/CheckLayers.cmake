# Fails when a folder includes a folder above it. Run by ctest (test "layers"):
#   cmake -DSOURCE_DIR=<source tree> -P cmake/CheckLayers.cmake
#
# The layers, lowest first: host < medialib < core < platforms, dispatch, video <
# console; edition_cn sits beside core's users and includes core only. Of the three in
# the middle, video may include dispatch and platforms (its tiles show dispatch calls,
# its vehicles come from the vehicle platform); dispatch and platforms include neither
# of the others. Window-free code (outside ui/) never includes a window header.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(allowed_host       host)
set(allowed_medialib   host medialib)
set(allowed_core       host medialib core)
set(allowed_edition_cn host medialib core edition_cn)
set(allowed_platforms  host medialib core platforms)
set(allowed_dispatch   host medialib core dispatch)
set(allowed_video      host medialib core platforms dispatch video)
set(allowed_console    host medialib core platforms dispatch video edition_cn console)
set(folders host medialib core edition_cn platforms dispatch video console)

set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    set(window_free TRUE)
    if(rel MATCHES "/ui/")
      set(window_free FALSE)
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([a-z_]+)/([^\"]*)\"" m "${line}")
      set(target ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
      if(NOT target IN_LIST folders)
        continue()
      endif()
      if(NOT target IN_LIST allowed_${folder})
        list(APPEND violations "${rel}: includes ${path} (${folder} may not include ${target})")
      elseif(window_free AND path MATCHES "/ui/")
        list(APPEND violations "${rel}: window-free code includes the window header ${path}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations n)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${n} include(s) against the layers:\n  ${text}")
endif()
message(STATUS "layers: every include points down")
