# The compiler options of the console's builds, shared by scripts/run.sh and
# scripts/test.sh (sourced): both configure build/ (and build-cn/) the same way, so
# that neither compiles again what the other built.
#   lines     the debug information: line tables only (-g1; stack traces keep their
#             files and lines; compiling and linking skip the full debug information
#             that nobody reads here); ZOX_TEST_DEBUG_INFO=-g for all of it
#   linker    the LLVM linker when present (scripts/setup.sh installs it): the programs
#             link several times faster than with the default one
#   launcher  the compiler cache when present (scripts/setup.sh installs it), with the
#             build folder left out of its key (hash_dir) so that build and build-cn share,
#             and the settings that let it cache units built with a precompiled header
#   release   the optimised build's options (-O2, the debug information above, -DNDEBUG)
lines="${ZOX_TEST_DEBUG_INFO:--g1}"
linker=()
if command -v ld.lld >/dev/null 2>&1; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$PWD"
  # The precompiled headers (cmake/ZoxPch.cmake): the cache takes a unit that uses one
  # only with these (a header's own macros and time stamps are not its to check then;
  # the header is made in the same build, just before the units that use it).
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
release=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $lines -DNDEBUG")
