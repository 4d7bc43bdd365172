#!/usr/bin/env bash
# Memory of the console logged in and idle: the built program logs in by itself against
# the stand-in dispatch server (40 users, 5 groups) on a virtual X display of
# 1920x1080, waits until the lists are in, stays idle, and reports its resident set
# (RSS), its proportional share (PSS) and whether Qt WebEngine is mapped. Medians of
# the rounds. It needs the console's database (scripts/db.sh) and 127.0.0.1:8888 and
# 127.0.0.2:8888 free.
#
#   scripts/idle-memory.sh [build folder] [rounds] [idle seconds] [map: 0 or 1]
#
# Left out: the X server and the database server (other processes). The program runs
# as a copy named ZoxClientIdle in a scratch installation folder, so that its
# single-instance rule leaves a running console alone.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$ROOT/build}" && pwd)"
rounds="${2:-5}"
idle="${3:-10}"
map="${4:-0}"
bin="$build/bin"
[ -x "$bin/ZoxClient" ] && [ -x "$bin/fake_dispatch_server" ] || {
  echo "idle-memory: build ZoxClient and fake_dispatch_server first" >&2; exit 2; }

work="$build/idle-memory"
rm -rf "$work"
mkdir -p "$work/data" "$work/log"
cp "$bin/ZoxClient" "$work/ZoxClientIdle"
for f in "$bin"/lib*.so; do [ -e "$f" ] && cp "$f" "$work/"; done
ln -s "$bin/res" "$work/res"
cat >"$work/data/zoxcfg.ini" <<EOF
[General]
Title=Idle memory
[System]
ServerIpAddr=127.0.0.2
LocalIpAddr=127.0.0.1
LocalRegIpAddr=127.0.0.1
RtspClientIP=127.0.0.1
[Security]
AutoLogin=1
LoginUsername=8001
LoginPassword=1234
Heartbeat=0
[Debug]
WriteLogFile=1
[Video]
VideoEnabled=1
RecordPath=$work/rec
[GIS]
GisEnabled=$map
ServerUrl=http://127.0.0.1:9/map
EOF

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
rss_all=()
pss_all=()
web="no"
for ((r = 1; r <= rounds; r++)); do
  "$bin/fake_dispatch_server" --users 40 --groups 5 --seconds $((idle + 60)) >"$work/server.log" 2>&1 &
  server=$!
  sleep 0.5
  (cd "$work" && exec xvfb-run -a -s "-screen 0 1920x1080x24" ./ZoxClientIdle) >"$work/console.log" 2>&1 &
  runner=$!
  pid=""
  for _ in $(seq 1 600); do
    pid=$(pgrep -n -f "^./ZoxClientIdle" || true)
    [ -n "$pid" ] && grep -q "system info sync complete" "$work/log/log.txt" 2>/dev/null && break
    sleep 0.2
  done
  if [ -z "$pid" ] || ! grep -q "system info sync complete" "$work/log/log.txt" 2>/dev/null; then
    echo "idle-memory: round $r: the console did not log in (see $work/log/log.txt)" >&2
    kill "$server" 2>/dev/null || true
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    wait || true
    exit 1
  fi
  sleep "$idle"
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  grep -q "libQt6WebEngineCore" "/proc/$pid/maps" && web="yes"
  echo "round $r: RSS $((rss / 1024)) MiB, PSS $((pss / 1024)) MiB"
  rss_all+=("$rss")
  pss_all+=("$pss")
  kill "$pid" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
done
rss_med=$(printf '%s\n' "${rss_all[@]}" | median)
pss_med=$(printf '%s\n' "${pss_all[@]}" | median)
echo "idle with 40 users, map $( [ "$map" = 1 ] && echo on || echo off ), $rounds rounds of $idle s:" \
     "median RSS $((rss_med / 1024)) MiB, PSS $((pss_med / 1024)) MiB; Qt WebEngine mapped: $web"
