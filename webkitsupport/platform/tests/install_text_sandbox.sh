#!/bin/bash
# Puts what the text platform reads into a simulated handset's file system:
# the build's code-page tables in "/sys/" and fonts-dejavu-core faces in
# "/sys/font" under the names font_sandbox.txt gives them.
#   install_text_sandbox.sh FS_TOP BUILD_DIR
# FS_TOP is the host folder of the handset's "/" (the run folder's "fs"),
# BUILD_DIR the build whose sys/*.enc is copied.
set -euo pipefail
top=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
dejavu=/usr/share/fonts/truetype/dejavu
mkdir -p "$top/sys/font"
cp "$build"/sys/*.enc "$top/sys/"
declare -A first=()
while read -r name face; do
  case "$name" in ''|'#'*) continue ;; esac
  [ "$face" = "-" ] && continue
  case "$face" in
    sans) src=DejaVuSans.ttf ;; sans-bold) src=DejaVuSans-Bold.ttf ;;
    serif) src=DejaVuSerif.ttf ;; serif-bold) src=DejaVuSerif-Bold.ttf ;;
    mono) src=DejaVuSansMono.ttf ;; mono-bold) src=DejaVuSansMono-Bold.ttf ;;
    *) echo "install_text_sandbox: unknown face $face" >&2; exit 1 ;;
  esac
  rm -f "$top/sys/font/$name"
  if [ -z "${first[$face]:-}" ]; then
    cp "$dejavu/$src" "$top/sys/font/$name"
    first[$face]=$name
  else
    ln "$top/sys/font/${first[$face]}" "$top/sys/font/$name"
  fi
done < "$here/font_sandbox.txt"
