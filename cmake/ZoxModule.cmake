# One library per subsystem folder. Sources are picked up by folder so that a new
# unit needs no build edit:
#   <folder>/*.cpp (recursively, except ui/)  -> zox_<name>     (Qt Core only, window-free)
#   <folder>/ui/*.cpp                         -> zox_<name>_ui  (Qt Widgets; not in the fuzz build)
function(zox_module name)
  cmake_parse_arguments(M "" "" "DEPS;UI_DEPS" ${ARGN})
  file(GLOB_RECURSE core_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER core_src EXCLUDE REGEX "/ui/")
  set(has_cpp FALSE)
  foreach(f IN LISTS core_src)
    if(f MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(zox_${name} STATIC ${core_src})
  else()
    add_library(zox_${name} INTERFACE)
  endif()
  if(has_cpp)
    target_link_libraries(zox_${name} PUBLIC Qt6::Core Threads::Threads ${M_DEPS})
  else()
    target_link_libraries(zox_${name} INTERFACE Qt6::Core Threads::Threads ${M_DEPS})
  endif()

  if(ZOX_WITH_GUI)
    file(GLOB_RECURSE ui_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
    if(ui_src)
      add_library(zox_${name}_ui STATIC ${ui_src})
      target_link_libraries(zox_${name}_ui PUBLIC zox_${name} Qt6::Widgets ${M_UI_DEPS})
    else()
      add_library(zox_${name}_ui INTERFACE)
      target_link_libraries(zox_${name}_ui INTERFACE zox_${name} Qt6::Widgets ${M_UI_DEPS})
    endif()
  endif()
endfunction()

# zox_compile_alone(<files...>): files of the current folder's targets that stay out of
# the unity batches (CMakeLists.txt, ZOX_UNITY), each compiled as its own unit: their
# file-local names (a test's constants and helpers, a window's geometry) are also defined
# by other units of the same target, which is no fault when each unit stands alone.
function(zox_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
