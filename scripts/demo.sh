#!/bin/bash
# Builds the system and boots the simulated handset with the web engine
# host, nerevo: it has the engine library (the stand-in) loaded by name and
# digest and starts up to the point where the message bridges take over,
# then waits until the process is ended (Ctrl-C). The log goes to standard
# error and to the run folder's ndk.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/run}"
rm -f "$NDK_SIM_ROOT/ndk.log"
echo "demo: run folder $NDK_SIM_ROOT (log: $NDK_SIM_ROOT/ndk.log)" >&2
export NDK_SIM_LIBRARY_PATH="${NDK_SIM_LIBRARY_PATH:-$PWD/build/sim/webengine}"
echo "demo: nerevo waits for its bridges once started; Ctrl-C ends the process" >&2
exec build/root/root build/players/webkit/nerevo.so "$@"
