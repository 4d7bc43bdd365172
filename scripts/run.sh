#!/usr/bin/env bash
# Sets up the machine, builds the console and runs it from its installation folder
# (build/bin: data/, log/ and res/ are resolved against it). ZOX_EDITION=CN builds and
# runs the Chinese-language program instead, from build-cn/bin. Only the program and
# its stand-in dispatch server (bin/fake_dispatch_server) are built; the test command
# (scripts/test.sh) builds the rest, with the same options (scripts/build-options.sh:
# line tables only, the LLVM linker, the compiler cache), so neither compiles again
# what the other built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
edition="${ZOX_EDITION:-EN}"
case "$edition" in
  EN) build=build ;;
  CN) build=build-cn ;;
  *) echo "run: ZOX_EDITION must be EN or CN" >&2; exit 2 ;;
esac
source scripts/build-options.sh
cmake -S . -B "$build" -G Ninja -DZOX_EDITION="$edition" "${release[@]}" "${linker[@]}" "${launcher[@]}" >/dev/null
targets=(ZoxClient)
# The stand-in server comes with the tests of the login (a build may leave them out).
if ninja -C "$build" -t query fake_dispatch_server >/dev/null 2>&1; then
  targets+=(fake_dispatch_server)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
bash scripts/db.sh || echo "run: the database is not ready (see above); the console will report it" >&2
cd "$build/bin"
mkdir -p data log
for f in zoxcfg.ini cmsserver.ini uapapi.ini; do
  [ -f "data/$f" ] || cp "../../data/$f" "data/$f"
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a ./ZoxClient
fi
exec ./ZoxClient
