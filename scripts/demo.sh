#!/bin/bash
# Builds the system and runs, first, the text demo under root alone (a text
# engine on the host's memory loads the fonts of src/render/demo/fonts.txt
# from the run folder's "/sys/font" and sets sample lines, TrueType, compact
# bitmap and Ovf4 faces, a shadow, a blur and a paragraph through a bitmap
# and an OpenVG context onto the display, saved as <run>/text.png). Then it
# gives the run folder the host's text sandbox (code-page tables in "/sys/",
# DejaVu faces under the handset's font names in "/sys/font") and boots the
# simulated handset with the web engine host, nerevo (its text warm-up
# logged at level 1), and the managed-code side, the peer program: the peer
# starts first and listens on the run folder's "/services/jvm"; nerevo has the
# engine library (the stand-in) loaded by name and digest, connects its page
# and data bridges to the peer, and the peer's demo scenario runs: storage
# paths, the online state, a page "news" of 480 x 360 with its settings and
# display, a load of the site's news page (served by the peer from
# build/sim/peer/site: boxes, an image, a question the peer answers yes, a
# card drawn with OpenVG on the screen surface and copied into the canvas
# when the shared timer fires; its streams' events in the host's log),
# the page's canvas read under the canvas semaphore and saved as
# <run>/page.png, and the page's disposal; then both keep serving until
# Ctrl-C (or SIGTERM) ends the demo, or the peer goes away.
#
#   scripts/demo.sh [--full-log] [ARGS...]
#
# The terminal shows a short account of the run (scripts/demo_run.py); with
# --full-log (or NDK_DEMO_FULL_LOG=1) every line of the host and the peer
# instead. The whole log of the text demo and the host is always in the run
# folder's ndk.log, the peer's lines in peer.log, the text demo's display in
# text.png, and a display the host drew on in display.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
export NDK_SIM_ROOT="${NDK_SIM_ROOT:-$PWD/build/run}"
export NDK_SIM_LIBRARY_PATH="${NDK_SIM_LIBRARY_PATH:-$PWD/build/sim/webengine}"
# The database step: the peer's key table for the card (made once per run
# folder, with a random key), and the host's option that writes rows to a
# database there through the encrypted file layer and reads them back.
mkdir -p "$NDK_SIM_ROOT"
[ -s "$NDK_SIM_ROOT/peer-keys" ] ||
  printf '/media/usd/ %s 512\n' "$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')" > "$NDK_SIM_ROOT/peer-keys"
exec python3 scripts/demo_run.py --root build/root/root --nerevo build/players/webkit/nerevo.so \
  --peer build/sim/peer/ndk_peer --text-demo build/src/render/demo/textdemo.so --build build \
  --check-database /media/usd/demo.db "$@"
