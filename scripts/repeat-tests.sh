#!/usr/bin/env bash
# Runs every test program of a build folder three times over, its cases in a new order
# each time (--gtest_repeat=3 --gtest_shuffle): a case that leans on the order of the
# cases, or that leaves process-wide state behind for its own next run, fails here while
# ctest (one case per process) passes.
#
#   scripts/repeat-tests.sh BUILD_DIR [REPEAT] [PROGRAM_REGEX]
#
# Each program runs as its ctest entries run it: their working folder, environment and
# wrapper (the display entries' xvfb-run with their filter); a program whose entries need
# the tests' database gets the build's private MariaDB server (the ctest fixture's, or
# the one ZOX_TEST_DB names). The tests bind fixed ports: run it in a network namespace
# of its own, e.g.
#   ip netns add t; ip netns exec t ip link set lo up
#   ip netns exec t scripts/repeat-tests.sh build
# Output per program in BUILD_DIR/repeat-tests/<program>.log; the exit status is 0 when
# every program passed, and the last lines name those that failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: repeat-tests.sh BUILD_DIR [REPEAT] [PROGRAM_REGEX]}" && pwd)"
export ZOX_REPEAT="${2:-3}" ZOX_REPEAT_ONLY="${3:-}" ZOX_ROOT="$root" ZOX_BUILD="$build"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

exec python3 - <<'EOF'
import json, os, re, subprocess, sys, time

root, build = os.environ["ZOX_ROOT"], os.environ["ZOX_BUILD"]
repeat, only = os.environ["ZOX_REPEAT"], os.environ["ZOX_REPEAT_ONLY"]
listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True)
if listing.returncode != 0:
    sys.exit("repeat-tests: ctest could not list the tests:\n" + listing.stderr)

def environment(props):
    env = dict(os.environ)
    for kv in props.get("ENVIRONMENT", []):
        k, _, v = kv.partition("=")
        env[k] = v
    for kv in props.get("ENVIRONMENT_MODIFICATION", []):
        k, _, rest = kv.partition("=")
        op, _, v = rest.partition(":")
        old = env.get(k, "")
        if op == "set": env[k] = v
        elif op == "unset": env.pop(k, None)
        elif op == "reset": env[k] = os.environ.get(k, "")
        elif op == "string_append": env[k] = old + v
        elif op == "string_prepend": env[k] = v + old
        elif op == "path_list_append": env[k] = old + ":" + v if old else v
        elif op == "path_list_prepend": env[k] = v + ":" + old if old else v
        elif op == "cmake_list_append": env[k] = old + ";" + v if old else v
        elif op == "cmake_list_prepend": env[k] = v + ";" + old if old else v
        else: sys.exit(f"repeat-tests: unknown environment modification {kv}")
    return env

# One run per program of the entries of its suites (cmake/ZoxTestSuites.cmake: label
# zox_suite; their filters joined), and one per other entry: a case that needs a process
# of its own (label zox_case), an entry that names its own filter (the display entries).
runs = {}
filters = {}
for t in json.loads(listing.stdout)["tests"]:
    cmd = t.get("command") or []
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if not any(re.search(r"_tests$", os.path.basename(c)) for c in cmd):
        continue  # layers, the database fixture
    name = t["name"]
    if "zox_suite" in props.get("LABELS", []):
        flt = [c for c in cmd if c.startswith("--gtest_filter=")]
        cmd = [c for c in cmd if not c.startswith("--gtest_filter=")]
        name = os.path.basename(cmd[-1])
        props = {k: v for k, v in props.items() if k != "TIMEOUT"}
    else:
        flt = []
    if only and not re.search(only, name):
        continue
    key = (tuple(cmd), json.dumps(props, sort_keys=True))
    runs.setdefault(key, (name, cmd, props))
    for f in flt:
        positive, _, negative = f[len("--gtest_filter="):].partition("-")
        pos, neg = filters.setdefault(key, ([], []))
        pos.append(positive)
        if negative:
            neg.append(negative)
for key, (pos, neg) in filters.items():
    name, cmd, props = runs[key]
    runs[key] = (name, cmd + ["--gtest_filter=" + ":".join(pos) + ("-" + ":".join(neg) if neg else "")], props)

logs = os.path.join(build, "repeat-tests")
os.makedirs(logs, exist_ok=True)
db_dir = os.path.join(build, "test-db")
db_started = False
failed = []
start = time.monotonic()
for name, cmd, props in sorted(runs.values(), key=lambda r: r[0]):
    if "zox_db" in props.get("FIXTURES_REQUIRED", []) and not db_started:
        subprocess.run(["bash", os.path.join(root, "scripts/mariadb-private.sh"), "fixture-start", db_dir], check=True)
        db_started = True
    argv = cmd + [f"--gtest_repeat={repeat}", "--gtest_shuffle"]
    log = os.path.join(logs, re.sub(r"[^A-Za-z0-9_.-]", "_", name) + ".log")
    began = time.monotonic()
    with open(log, "w") as out:
        out.write(" ".join(argv) + "\n")
        out.flush()
        try:
            rc = subprocess.run(argv, cwd=props.get("WORKING_DIRECTORY", build), env=environment(props),
                                stdout=out, stderr=subprocess.STDOUT, timeout=3600).returncode
        except subprocess.TimeoutExpired:
            rc = "timeout"
    text = open(log, errors="replace").read()
    bad = [r for r in props.get("FAIL_REGULAR_EXPRESSION", []) if re.search(r, text)]
    ok = rc == 0 and not bad
    rounds = len(re.findall(r"^\[==========\] \d+ tests? from .* ran\.", text, re.M))
    failures = len(re.findall(r"^\[  FAILED  \] .*\(\d+ ms\)$", text, re.M))
    print(f"repeat-tests: {name}: {'passed' if ok else 'FAILED'} (exit {rc}, {rounds} rounds, {failures} failed cases"
          f"{', output matches ' + ' '.join(bad) if bad else ''}, {time.monotonic() - began:.0f} s)", flush=True)
    if not ok:
        failed.append(name)
        for line in re.findall(r"^.*(?:: Failure|\[  FAILED  \]|WARNING: ThreadSanitizer|ERROR: \w+Sanitizer).*$", text, re.M)[:20]:
            print("    " + line)
if db_started:
    subprocess.run(["bash", os.path.join(root, "scripts/mariadb-private.sh"), "fixture-stop", db_dir])
print(f"repeat-tests: {len(runs) - len(failed)} of {len(runs)} programs passed "
      f"({time.monotonic() - start:.0f} s){'; failed: ' + ' '.join(failed) if failed else ''}")
sys.exit(1 if failed else 0)
EOF
