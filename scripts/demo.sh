#!/bin/bash
# Builds the system and boots the simulated handset with the native test
# program; its log goes to standard error and to the run folder's ndk.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/run}"
rm -f "$NDK_SIM_ROOT/ndk.log"
echo "demo: run folder $NDK_SIM_ROOT (log: $NDK_SIM_ROOT/ndk.log)" >&2
exec build/root/root build/root/testprog/libndk_testprog.so "$@"
