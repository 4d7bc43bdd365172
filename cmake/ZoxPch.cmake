# Precompiled headers for every C++ target (cmake/pch/CMakeLists.txt says why and which),
# with ZOX_PCH=ON. Off by default: on a machine whose cores are shared, loading a header
# of 130-190 MB into every unit costs about as much system time as it saves in parsing,
# and through an empty compiler cache (which preprocesses every unit first, the header's
# text in full) it costs more than it saves (docs/benchmarks.md, "CI time").
option(ZOX_PCH "Compile the common third-party headers once per build" OFF)

# The standard library headers that most units include; the media layer's own header
# adds GStreamer to them (medialib/CMakeLists.txt).
set(zox_pch_std <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio>
  <cstring> <deque> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <thread> <unordered_map> <utility> <vector>)

# zox_link_closure(<target> <out>): the names of the targets <target> links, directly or
# through the libraries it links (imported ones included).
function(zox_link_closure target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    # Imported targets found in a subfolder are not targets here: their names still count.
    list(APPEND seen ${t})
    if(NOT TARGET ${t})
      continue()
    endif()
    if(t STREQUAL target)
      get_target_property(libs ${t} LINK_LIBRARIES)
    else()
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(l IN LISTS libs)
      # $<LINK_LIBRARY:WHOLE_ARCHIVE,zox_res> and the like: the target named inside.
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,([^>]+)>$" "\\1" l "${l}")
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]+)>$" "\\1" l "${l}")
      if(l AND NOT l MATCHES "^\\$<")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zox_all_targets dir out)
  get_property(all DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zox_all_targets(${sub} more)
    list(APPEND all ${more})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# zox_apply_pch(): every library and program of the build reuses the holder of its kind,
# chosen by what it links: Qt Widgets (ui), Qt Core (core), and GoogleTest on top (test,
# test_ui). Left alone: the targets with headers of their own, those that link Qt Gui
# without the widgets (the skin's painter), and those built with hidden symbols (the map
# module), whose options differ from the holders'.
function(zox_apply_pch)
  if(NOT ZOX_PCH)
    return()
  endif()
  zox_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^zox_pch_")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reused ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(own OR reused OR visibility)
      continue()
    endif()
    zox_link_closure(${t} closure)
    if("Qt6::Widgets" IN_LIST closure)
      set(kind ui)
    elseif("Qt6::Gui" IN_LIST closure)
      continue()
    elseif("Qt6::Core" IN_LIST closure)
      set(kind core)
    else()
      continue()
    endif()
    if("GTest::gtest" IN_LIST closure OR "GTest::GTest" IN_LIST closure)
      set(kind test_${kind})
      if(kind STREQUAL "test_core")
        set(kind test)
      endif()
    endif()
    if(TARGET zox_pch_${kind})
      target_precompile_headers(${t} REUSE_FROM zox_pch_${kind})
    endif()
  endforeach()
endfunction()
