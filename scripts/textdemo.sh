#!/bin/bash
# Builds the root task and the text demo, then runs the demo under root:
# a text engine on the host's memory (Text API, createEngine(err, 0, 0))
# loads the fonts of the handset's "/sys/font" (DejaVu copies placed in the
# run folder's fs/sys/font) and sets a paragraph through a bitmap context
# and an OpenVG context onto the display, which is saved as the run
# folder's display.png when the demo ends. Exit status 0 when both halves
# of the display show text.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target root textdemo
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/textdemo-run}"
mkdir -p "$NDK_SIM_ROOT/fs/sys/font"
rm -f "$NDK_SIM_ROOT/display.png"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
  "$NDK_SIM_ROOT/fs/sys/font/"
build/root/root build/src/render/demo/textdemo.so
echo "textdemo: the display is $NDK_SIM_ROOT/display.png" >&2
