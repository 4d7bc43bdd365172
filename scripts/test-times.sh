#!/usr/bin/env bash
# A test entry's wrapper that records the processor time (user + system, with every
# child it waited for) and wall time of the entry's process, one line per run, into the
# file ZOX_TEST_TIMES names: configure a build with
#   -DCMAKE_CROSSCOMPILING_EMULATOR=$PWD/scripts/test-times.sh
# and sum or sort the lines ("user system wall program arguments...") after a ctest run.
exec /usr/bin/time -a -o "${ZOX_TEST_TIMES:?set ZOX_TEST_TIMES to the file of the times}" \
  -f "%U %S %e ${1##*/} ${*:2}" "$@"
