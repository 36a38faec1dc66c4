#!/bin/bash
# Writes the feeds in their encodings (this folder) from their UTF-8
# sources (utf8/) with iconv; the fixtures are committed, run this after
# changing a source.
set -euo pipefail
cd "$(dirname "$0")"
to() { iconv -f UTF-8 -t "$2" "utf8/$1" > "$1"; }
to gbk-language.xml GBK
to latin1-declared.xml ISO-8859-1
to latin1-undeclared.xml ISO-8859-1
to latin1-standalone.xml ISO-8859-1
to cyrillic-1251.xml CP1251
to thai-tis620.xml TIS-620
cp utf8/utf8-lowercase.xml utf8-lowercase.xml
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE utf8/utf16-bom.xml; } > utf16-bom.xml
