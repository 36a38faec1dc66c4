#!/bin/bash
# Builds the system and boots the simulated handset with the web engine
# host, nerevo, and the managed-code side, the peer program: the peer starts
# first and listens on the run folder's "/services/jvm"; nerevo has the
# engine library (the stand-in) loaded by name and digest, connects its page
# and data bridges to the peer, and both sides run a round of link-check
# messages and requests, then keep serving until the process is ended
# (Ctrl-C). The host's log goes to standard error and to the run folder's
# ndk.log; the peer's lines start with "peer[".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/run}"
mkdir -p "$NDK_SIM_ROOT"
rm -f "$NDK_SIM_ROOT/ndk.log"
echo "demo: run folder $NDK_SIM_ROOT (log: $NDK_SIM_ROOT/ndk.log)" >&2
export NDK_SIM_LIBRARY_PATH="${NDK_SIM_LIBRARY_PATH:-$PWD/build/sim/webengine}"
# The peer finds the host's segment and semaphores by the run's prefix and
# the host's process number (0 for the program root starts).
export NDK_SIM_IPC_PREFIX="${NDK_SIM_IPC_PREFIX:-ndkdemo$$.}"
export NDK_PEER_PROCESS=0
socket="$NDK_SIM_ROOT/services/jvm.sock"
rm -f "$socket"
build/sim/peer/ndk_peer --demo --timeout 86400 &
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
echo "demo: peer $peer listening; Ctrl-C ends the host and the peer" >&2
build/root/root build/players/webkit/nerevo.so "$@" || true
