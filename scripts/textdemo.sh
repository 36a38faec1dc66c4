#!/bin/bash
# Builds the root task and the text demo, then runs the demo under root:
# a text engine on the host's memory (Text API, createEngine(err, 0, 0))
# loads the fonts of the handset's "/sys/font" (the files that
# src/render/demo/fonts.txt lists, copied into the run folder's
# fs/sys/font: TrueType faces and the build's compact bitmap and Ovf4
# fixtures) and sets sample lines, the three formats, a shadow, a blur and
# a paragraph through a bitmap context and an OpenVG context onto the
# display, which is saved as the run folder's display.png when the demo
# ends. Exit status 0 when both halves of the display show text and every
# family the demo asks for was loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target root textdemo font_fixtures
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/textdemo-run}"
rm -rf "$NDK_SIM_ROOT/fs/sys/font"
mkdir -p "$NDK_SIM_ROOT/fs/sys/font"
rm -f "$NDK_SIM_ROOT/display.png"
while read -r font; do
  case "$font" in ''|'#'*) continue ;; /*) ;; *) font=build/$font ;; esac
  cp "$font" "$NDK_SIM_ROOT/fs/sys/font/"
done < src/render/demo/fonts.txt
build/root/root build/src/render/demo/textdemo.so
echo "textdemo: the display is $NDK_SIM_ROOT/display.png" >&2
