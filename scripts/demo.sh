#!/bin/bash
# Builds the system and boots the simulated handset with the native program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/root/root ]; then
  exec build/root/root build/root/testprog/libndk_testprog.so "$@"
fi
echo "demo: the root task is not built yet" >&2
exit 1
