#!/usr/bin/env bash
# Sets up the machine, builds the console four times (normal; the whole program with
# AddressSanitizer + UndefinedBehaviorSanitizer, its tests run with leak detection; the
# Chinese-language program with the tests of what differs in it; the window-free code
# with ThreadSanitizer and its tests) and runs every test.
#
# The benchmarks and picture programs are built once, in the normal build. One test
# database server serves all four builds' tests. The tests of one build run while the
# next build compiles (never two test runs at once: they share fixed ports). The order
# keeps a test run beside every build but the first and leaves the shortest run last:
# normal build; normal tests beside the ThreadSanitizer and then the AddressSanitizer
# build; the ThreadSanitizer tests beside the rest of that build; the AddressSanitizer
# tests beside the Chinese-language build; its tests (seconds). Two builds never run at
# once: beside each other they took a sixth more processor time for the same work.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
# Leaks inside third-party libraries only; each line says why.
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Races inside third-party libraries only; each line says which library and why. A test
# with a report ends with exit code 66 after its run (every report of it in its output).
export TSAN_OPTIONS=suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1:history_size=4
# GLib's slice allocator hands blocks between threads through caches the sanitizers do
# not see: plain malloc instead (the other builds are not changed by it).
export G_SLICE=always-malloc
export QT_QPA_PLATFORM=offscreen

start=$SECONDS
# Each phase line carries the wall time and the processor time (user + system) that the
# finished builds and test runs took so far: on a busy machine the second tells what a
# quiet one would need (about processor time / cores for a build).
phase() {
  times >build/times.txt # in this shell: a subshell would see none of its children
  printf '== %s (%d:%02d, processor %d s) ==\n' "$1" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
    "$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); print int(u[1] * 60 + u[2] + s[1] * 60 + s[2]) }' build/times.txt)"
}

# Line tables only, the LLVM linker and the compiler cache (scripts/build-options.sh).
# Even on a machine that has never built the console the cache halves the work: the
# Chinese-language build compiles again only the units whose preprocessed text differs
# by edition (those that include core/Edition.h and its users); every other unit of it
# is the normal build's object.
source scripts/build-options.sh

# The tests' database server, started once (in the background, while the first build
# compiles) and stopped at the end.
db="$PWD/build/test-db-shared"
mkdir -p build
bash scripts/mariadb-private.sh start "$db" --test --fresh >build/test-db-shared.log 2>&1 &
db_pid=$!
stop_db() { bash scripts/mariadb-private.sh stop "$db" >/dev/null 2>&1 || true; }
# An exit stops the builds still running in the background (ninja stops its compilers).
declare -A builds=()
stop_all() {
  local pid
  for pid in "${builds[@]}"; do
    pkill -TERM -P "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
  done
  stop_db
}
trap stop_all EXIT

# start_build <folder>: a build that runs in the background beside a test run, on only what it leaves: at the idle scheduling class (SCHED_IDLE: the kernel
# takes its core from it the moment a test's or the other build's thread wakes, where a
# niced process still gets its share and keeps the core until its slice ends) and the
# idle disk class (its writes of objects and programs do not delay the test database's
# flushes). The tests mostly wait on the network, timers and windows and must meet their
# time limits when they do run; on a 2-core machine a build at equal priority held the
# test run's timing cases past their limits. Its output goes into <folder>/build.log,
# shown when finish_build waits for it. It stays in this script's session: a session of
# its own is a scheduling group of its own (the kernel's autogroups), which gets a fair
# share of the processor against the test run whatever its class.
idle=(nice -n 19)
if chrt --idle 0 true 2>/dev/null; then
  idle=(chrt --idle 0 "${idle[@]}")
fi
if ionice -c 3 true 2>/dev/null; then
  idle=(ionice -c 3 "${idle[@]}")
fi
start_build() {
  "${idle[@]}" cmake --build "$1" -j "$jobs" >"$1/build.log" 2>&1 &
  builds[$1]=$!
}
finish_build() {
  wait "${builds[$1]}"
  local rc=$?
  unset "builds[$1]"
  echo "== the build of $1 =="
  cat "$1/build.log"
  return "$rc"
}

phase "normal build"
cmake -S . -B build -G Ninja -DZOX_BUILD_TOOLS=ON "${release[@]}" "${linker[@]}" "${launcher[@]}" >/dev/null || exit 1
cmake --build build -j "$jobs" || exit 1

if ! wait "$db_pid"; then
  cat build/test-db-shared.log >&2
  echo "test: the tests' database server did not start" >&2
  exit 1
fi
export ZOX_TEST_DB="$db"

# run_tests <folder> <log>: ctest in the folder, output into the log, status into <log>.rc.
# A test that fails runs once more (the window, video and network tests share a loaded
# machine with a build); a test that failed at its first attempt is named in the summary
# even when its second passed, with its output in the log, so an intermittent fault is
# seen rather than hidden.
run_tests() {
  (cd "$1" && ctest --output-on-failure --repeat until-pass:2 -j "$jobs" "${@:3}") >"$2" 2>&1
  echo $? >"$2.rc"
}

phase "tests (in the background), the ThreadSanitizer and then the AddressSanitizer + UndefinedBehaviorSanitizer builds beside them"
run_tests build build/ctest.log &
main_tests=$!
# ThreadSanitizer: the window-free libraries and their test programs only (the build
# leaves out windows and the program), optimised (-O1) to keep its tests quick. Left out
# of its tests (they run in the two other builds): the cases whose GStreamer pipelines
# must play sound or decode video within their time limits (sounds, media over loopback,
# live RTSP previews, the camera check against the live server) and the 32 MiB transfer
# of the HTTP client, which do not under ThreadSanitizer on a loaded machine.
tsan_flags="-O1 $lines"
tsan_left_out="SoundsTest.*;MediaLoopback.*;MediaObjects.*;RtspLive.*;RtspWire.*;Servers/RtspLivePreview.*"
tsan_left_out+=";PingSessionTest.LiveCamera*;PingSessionTest.CameraThatAPreview*;HttpClientTest.RepliesTurnInto*"
cmake -S . -B build-tsan -G Ninja -DZOX_SANITIZE=thread -DZOX_BUILD_TOOLS=OFF "-DZOX_TEST_EXCLUDE=$tsan_left_out" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$tsan_flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$tsan_flags" \
  "${linker[@]}" "${launcher[@]}" >/dev/null || exit 1
start_build build-tsan
finish_build build-tsan || exit 1
cmake -S . -B build-asan -G Ninja -DZOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZOX_BUILD_TOOLS=OFF \
  "-DCMAKE_CXX_FLAGS_DEBUG=$lines" "-DCMAKE_C_FLAGS_DEBUG=$lines" "${linker[@]}" "${launcher[@]}" >/dev/null || exit 1
start_build build-asan
wait "$main_tests"

phase "tests with ThreadSanitizer (in the background), the AddressSanitizer + UndefinedBehaviorSanitizer build beside them"
run_tests build-tsan build-tsan/ctest.log &
tsan_tests=$!
finish_build build-asan || exit 1
wait "$tsan_tests"

phase "tests with the sanitizers (in the background), the Chinese-language build beside them"
run_tests build-asan build-asan/ctest.log &
asan_tests=$!
cmake -S . -B build-cn -G Ninja -DZOX_EDITION=CN "-DZOX_TEST_GROUPS=edition_cn;edition_cn_ui;console;console_ui;message_box_ui" -DZOX_BUILD_TOOLS=OFF \
  "${release[@]}" "${linker[@]}" "${launcher[@]}" >/dev/null || exit 1
start_build build-cn
finish_build build-cn || exit 1
wait "$asan_tests"

phase "tests of the Chinese-language build"
run_tests build-cn build-cn/ctest.log

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer =="
cat build-asan/ctest.log
echo "== tests =="
cat build/ctest.log
echo "== tests of the Chinese-language build =="
cat build-cn/ctest.log
echo "== tests with ThreadSanitizer =="
cat build-tsan/ctest.log
phase "done"
# The summary comes last, where a reader of the log's tail sees it.
status=0
for b in build-asan build build-cn build-tsan; do
  rc=$(cat "$b/ctest.log.rc" 2>/dev/null || echo 1)
  retried=$(grep -E -o 'Test +#[0-9]+: [^ ]+ \.+[^*]*\*\*\*(Failed|Timeout|Exception)' "$b/ctest.log" | awk '{print $3}' | sort -u | tr '\n' ' ')
  [ -z "$retried" ] || echo "summary: $b: failed at a first attempt: $retried"
  # An entry runs the cases of a suite: gtest's own line names each case that failed.
  cases=$(grep -E '^\[  FAILED  \] [^ ,]+(, where .*)? \([0-9]+ ms\)$' "$b/ctest.log" | awk '{sub(/,$/, "", $4); print $4}' | sort -u | tr '\n' ' ')
  [ -z "$cases" ] || echo "summary: $b: cases that failed (at any attempt): $cases"
  if [ "$rc" -eq 0 ]; then
    echo "summary: $b: $(grep -E '^[0-9]+% tests passed' "$b/ctest.log" | tail -1)"
  else
    status=1
    echo "summary: $b: FAILED (ctest exit $rc)"
    sed -n '/The following tests FAILED/,$p' "$b/ctest.log" | head -40
    # What the failing tests said (the whole output is above, in the build's section).
    echo "summary: $b: the failures' own lines:"
    grep -E -A3 ': Failure$|\*\*\*(Failed|Timeout|Exception)|ERROR: [A-Za-z]+Sanitizer|WARNING: ThreadSanitizer|runtime error:|(Direct|Indirect) leak of' \
      "$b/ctest.log" | grep -v -E '^\[ +(RUN|OK) ' | head -60
  fi
done
exit "$status"
