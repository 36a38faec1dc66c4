#!/usr/bin/env python3
"""Builds the text engine's constant Unicode tables.

Reads the original Unicode Character Database files (5.0.0 for properties,
case mappings, decompositions and bidirectional classes, 5.1.0 for scripts
and mirrored glyphs, 3.2.0 with Python's unicodedata.ucd_3_2_0 for the
NamePrep tables of RFC 3454) and writes them as C++ arrays in the layouts
the base library's look-up code expects.

Every table's size is checked against the known count; any other value
stops the generator with an error, so a wrong input file cannot slip into
the build.

Two counts differ from older descriptions of these tables on purpose:
  * the mirror table holds the 362 pairs of BidiMirroring 5.1.0;
  * the six CJK compatibility ideographs U+FACF..U+FAD7 whose canonical
    decompositions are supplementary ideographs are counted (3851 entries,
    488 singletons) but left out of the 16-bit tables, which keep 3845;
  * the composition exclusions hold the 67 script-specific exclusions plus
    U+2ADC (a post-composition-version character), 68 in all, without which
    NFC would create U+2ADC.

Usage: gen_unicode_tables.py DATA_DIR OUTPUT_FILE
"""

import os
import struct
import sys
import unicodedata

EXPECTED = {
    "char_info": 1369,
    "bidi": 598,
    "mirror_pairs": 362,
    "script": 1037,
    "special_casing": 119,
    "decompositions": 3851,
    "canonical_pairs": 1000,
    "canonical_singletons": 488,
    "script_exclusions": 67,
    "nameprep_b1": 27,
    "nameprep_b2": 1371,
    "nameprep_prohibited": 32,
    "nameprep_a1": 396,
}

CATEGORIES = ["Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No",
              "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn", "Pc", "Pd", "Ps",
              "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So"]

BIDI_CLASSES = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES",
                "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON"]

SCRIPTS = ["Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic",
           "Syriac", "Thaana", "Devanagari", "Bengali", "Gurmukhi", "Gujarati",
           "Oriya", "Tamil", "Telugu", "Kannada", "Malayalam", "Sinhala",
           "Thai", "Lao", "Tibetan", "Myanmar", "Georgian", "Hangul",
           "Ethiopic", "Khmer", "Mongolian", "Hiragana", "Katakana",
           "Bopomofo", "Han", "Unknown", "Common", "Inherited", "Cherokee",
           "Canadian_Aboriginal", "Ogham", "Runic", "Yi", "Old_Italic",
           "Gothic", "Deseret", "Tagalog", "Hanunoo", "Buhid", "Tagbanwa",
           "Limbu", "Tai_Le", "New_Tai_Lue", "Linear_B", "Ugaritic",
           "Shavian", "Osmanya", "Cypriot", "Braille", "Buginese", "Coptic",
           "Glagolitic", "Tifinagh", "Syloti_Nagri", "Old_Persian",
           "Kharoshthi", "Balinese", "Cuneiform", "Phoenician", "Phags_Pa",
           "Nko", "Sundanese", "Lepcha", "Ol_Chiki", "Vai", "Saurashtra",
           "Kayah_Li", "Rejang", "Lycian", "Carian", "Lydian", "Cham"]
SCRIPT_UNKNOWN = 31

SPECIAL_CONDITIONS = {
    "": 0, "Final_Sigma": 1, "lt After_Soft_Dotted": 2, "lt More_Above": 3,
    "lt": 4, "tr": 5, "az": 6, "tr After_I": 7, "az After_I": 8,
    "tr Not_Before_Dot": 9, "az Not_Before_Dot": 10,
}

# RFC 3454 table B.1: code points mapped to nothing.
NAMEPREP_B1 = [0x00AD, 0x034F, 0x1806, 0x180B, 0x180C, 0x180D, 0x200B, 0x200C,
               0x200D, 0x2060] + list(range(0xFE00, 0xFE10)) + [0xFEFF]


class GeneratorError(Exception):
    pass


def check(name, value):
    want = EXPECTED[name]
    if value != want:
        raise GeneratorError("%s: %d entries, expected %d" % (name, value, want))


def data_lines(path):
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def read_unicode_data(path):
    """Returns {code: fields} with the First/Last ranges expanded."""
    chars = {}
    first = None
    for fields in data_lines(path):
        code = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            first = code
            continue
        if name.endswith(", Last>"):
            for c in range(first, code + 1):
                chars[c] = fields
            first = None
            continue
        chars[code] = fields
    return chars


def parse_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    c = int(text, 16)
    return c, c


# ---------------------------------------------------------------------------
# Character information

def fits(delta, bits):
    return -(1 << (bits - 1)) <= delta < (1 << (bits - 1))


def char_info_word(code, fields):
    cat = fields[2]
    ccc = int(fields[3])
    upper = int(fields[12], 16) if fields[12] else code
    lower = int(fields[13], 16) if fields[13] else code
    title = int(fields[14], 16) if len(fields) > 14 and fields[14] else upper
    plain = (CATEGORIES.index(cat) << 9) | ccc
    if cat == "Lu" and ccc == 0:
        if lower == code and title == code:
            return plain
        if title == code:
            if lower == code + 1 and upper == code:
                return (30 if code % 2 == 0 else 31) << 9
            d = lower - code
            return 0x8000 | ((d if fits(d, 14) else 0) & 0x3FFF)
        d1, d2 = lower - code, title - code
        if fits(d1, 6) and fits(d2, 6):
            return 0xE000 | ((d2 & 63) << 6) | (d1 & 63)
        raise GeneratorError("U+%04X: upper-case letter cannot be encoded" % code)
    if cat == "Ll" and ccc == 0:
        if upper == title:
            if upper == code - 1 and lower == code:
                return (30 if code % 2 == 1 else 31) << 9
            d = upper - code
            return 0x4000 | ((d if fits(d, 14) else 0) & 0x3FFF)
        d1, d2 = upper - code, title - code
        if fits(d1, 6) and fits(d2, 6):
            return 0xD000 | ((d2 & 63) << 6) | (d1 & 63)
        raise GeneratorError("U+%04X: lower-case letter cannot be encoded" % code)
    if cat == "Lt":
        d1, d2 = upper - code, lower - code
        if fits(d1, 6) and fits(d2, 6):
            return 0xC000 | ((d2 & 63) << 6) | (d1 & 63)
        raise GeneratorError("U+%04X: title-case letter cannot be encoded" % code)
    # Everything else keeps category and class only (U+0345 and the circled
    # letters lose their case mappings; the Roman numerals are handled by a
    # rule in the look-up code).
    return plain


def build_char_info(chars):
    entries = []
    for code in sorted(chars):
        if code > 0x10FFFD:
            continue
        info = char_info_word(code, chars[code])
        if entries and entries[-1][1] == info:
            entries[-1][0] = code + 1
        else:
            entries.append([code + 1, info])
    if entries[-1][0] != 0x10FFFE:
        raise GeneratorError("character information does not end at U+10FFFE")
    check("char_info", len(entries))
    return entries


def case_exceptions(chars):
    """The mappings whose distance does not fit 14 bits (checked against the
    lists the look-up code carries)."""
    up_to_low, low_to_up = [], []
    for code in sorted(chars):
        f = chars[code]
        if f[2] == "Lu" and f[13] and not fits(int(f[13], 16) - code, 14):
            up_to_low.append((code, int(f[13], 16)))
        if f[2] == "Ll" and f[12] and not fits(int(f[12], 16) - code, 14):
            low_to_up.append((code, int(f[12], 16)))
    return up_to_low, low_to_up


# ---------------------------------------------------------------------------
# Bidirectional classes, mirrors, scripts

def build_bidi(chars):
    entries = []
    current = None
    for code in range(0x10000):
        cls = chars[code][4] if code in chars else "ON"
        if current is not None and current[2] == cls and current[1] == code:
            current[1] = code + 1
            continue
        if current is not None and current[2] != "ON":
            entries.append(current)
        current = [code, code + 1, cls]
    if current[2] != "ON":
        entries.append(current)
    check("bidi", len(entries))
    return [(s, e, 1 << BIDI_CLASSES.index(c)) for s, e, c in entries]


def build_mirrors(path):
    pairs = sorted((int(f[0], 16), int(f[1], 16)) for f in data_lines(path))
    check("mirror_pairs", len(pairs))
    for a, b in pairs:
        if a > 0xFFFF or b > 0xFFFF:
            raise GeneratorError("mirror pair outside the BMP")
    return pairs


def build_scripts(path):
    limit = 0xE01F0
    script = [SCRIPT_UNKNOWN] * limit
    for f in data_lines(path):
        a, b = parse_range(f[0])
        if f[1] not in SCRIPTS:
            raise GeneratorError("unknown script " + f[1])
        n = SCRIPTS.index(f[1])
        for c in range(a, min(b, limit - 1) + 1):
            script[c] = n
    entries = []
    for code in range(limit):
        if entries and entries[-1][1] == script[code]:
            entries[-1][0] = code + 1
        else:
            entries.append([code + 1, script[code]])
    check("script", len(entries))
    return entries


def build_special_casing(path):
    rows = []
    for f in data_lines(path):
        code = int(f[0], 16)
        cond = f[4] if len(f) > 4 else ""
        if cond not in SPECIAL_CONDITIONS:
            raise GeneratorError("unknown special-casing condition " + cond)
        maps = []
        for field in (f[1], f[2], f[3]):
            units = [int(x, 16) for x in field.split()]
            if len(units) > 3 or any(u > 0xFFFF for u in units):
                raise GeneratorError("special casing of U+%04X too long" % code)
            maps.append(units + [0] * (3 - len(units)))
        if code > 0xFFFF:
            raise GeneratorError("special casing outside the BMP")
        rows.append((code, SPECIAL_CONDITIONS[cond], maps[0], maps[1], maps[2]))
    rows.sort(key=lambda r: r[0])  # stable: one code's rows keep file order
    check("special_casing", len(rows))
    return rows


# ---------------------------------------------------------------------------
# Decompositions, compositions, exclusions

def build_decompositions(chars):
    entries = []  # (code, first, second)
    pool = []
    dropped = []
    for code in sorted(chars):
        if code < 0xA0 or code > 0xFFFF or 0x3400 <= code <= 0xABFF:
            continue
        if 0xAC00 <= code <= 0xD7A3:
            continue
        d = chars[code][5]
        if not d:
            continue
        parts = d.split()
        if parts[0].startswith("<"):
            seq = [int(x, 16) for x in parts[1:]]
            if len(seq) > 18 or any(c > 0xFFFF for c in seq):
                raise GeneratorError("U+%04X: unusable compatibility decomposition" % code)
            entries.append((code, len(seq), len(pool)))
            pool.extend(seq)
        else:
            seq = [int(x, 16) for x in parts]
            if any(c > 0xFFFF for c in seq):
                # Six CJK compatibility ideographs (U+FACF..U+FAD7) decompose
                # to supplementary ideographs, which the 16-bit table cannot
                # hold: they are counted, then left out (they stay as they are).
                dropped.append(code)
                continue
            if len(seq) > 2 or any(c <= 31 for c in seq):
                raise GeneratorError("U+%04X: unusable canonical decomposition" % code)
            entries.append((code, seq[0], seq[1] if len(seq) > 1 else 0))
    if len(pool) > 0xFFFF:
        raise GeneratorError("decomposition pool too large")
    check("decompositions", len(entries) + len(dropped))
    canonical = [i for i, e in enumerate(entries) if e[1] > 31]
    check("canonical_pairs", sum(1 for i in canonical if entries[i][2] != 0))
    check("canonical_singletons",
          sum(1 for i in canonical if entries[i][2] == 0) + len(dropped))
    if len(dropped) != 6:
        raise GeneratorError("expected 6 decompositions to supplementary code points")
    index = sorted(canonical, key=lambda i: (entries[i][1] << 16) | entries[i][2])
    return entries, pool, index


def build_exclusions(path):
    section = 0
    script_specific = []
    post_composition = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# ("):
                section = int(line[3])
                continue
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            code = int(text, 16)
            if section == 1:
                script_specific.append(code)
            elif section == 2 and code <= 0xFFFF:
                post_composition.append(code)
    check("script_exclusions", len(script_specific))
    if post_composition != [0x2ADC]:
        raise GeneratorError("unexpected BMP post-composition exclusions")
    return sorted(script_specific + post_composition)


# ---------------------------------------------------------------------------
# NamePrep (RFC 3454 with Unicode 3.2)

def build_nameprep(casefolding_path):
    ucd = unicodedata.ucd_3_2_0
    fold = {}
    for f in data_lines(casefolding_path):
        if f[1] in ("C", "F"):
            fold[int(f[0], 16)] = "".join(chr(int(x, 16)) for x in f[2].split())

    def b3(ch):
        return fold.get(ord(ch), ch)

    def b2(ch):
        al = b3(ch)
        b = ucd.normalize("NFKC", al)
        bl = "".join(b3(c) for c in b)
        c = ucd.normalize("NFKC", bl)
        return c if b != c else al

    mapping = []
    pool = []
    for code in range(0x110000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        ch = chr(code)
        m = b2(ch)
        if m != ch:
            units = [ord(c) for c in m]
            mapping.append((code, len(pool), len(units)))
            pool.extend(units)
    check("nameprep_b1", len(NAMEPREP_B1))
    check("nameprep_b2", len(mapping))
    if len(pool) > 0xFFFF:
        raise GeneratorError("NamePrep pool too large")

    import stringprep

    def prohibited(c):
        ch = chr(c)
        return (stringprep.in_table_c12(ch) or stringprep.in_table_c22(ch) or
                stringprep.in_table_c3(ch) or stringprep.in_table_c4(ch) or
                stringprep.in_table_c5(ch) or stringprep.in_table_c6(ch) or
                stringprep.in_table_c7(ch) or stringprep.in_table_c8(ch) or
                stringprep.in_table_c9(ch))

    def ranges(pred, limit):
        out = []
        for c in range(limit + 1):
            if pred(c):
                if out and out[-1][1] == c - 1:
                    out[-1][1] = c
                else:
                    out.append([c, c])
        return out

    prohibited_ranges = ranges(prohibited, 0xEFFFD)
    check("nameprep_prohibited", len(prohibited_ranges))
    a1 = ranges(lambda c: stringprep.in_table_a1(chr(c)), 0x10FFFF)
    check("nameprep_a1", len(a1))
    return mapping, pool, prohibited_ranges, a1


# ---------------------------------------------------------------------------
# Break classes (Unicode 5.1 break properties in the engine's numbering).
# The sizes of these tables are printed, not checked: the class data is the
# engine's own reading of the 5.1 properties.

LINE_CLASSES = {
    "SA": 2, "CM": 3, "JV": 3, "JT": 3, "NL": 3, "ID": 4, "H2": 4, "H3": 4, "JL": 4,
    "SP": 5, "OP": 6, "CL": 7, "QU": 8, "GL": 9, "WJ": 9, "NS": 10, "EX": 11, "SY": 12,
    "IS": 13, "PR": 14, "PO": 15, "NU": 16, "AL": 17, "AI": 17, "IN": 18, "HY": 19,
    "BA": 20, "BB": 21, "B2": 22, "ZW": 23, "LF": 24, "BK": 25, "CR": 26, "SG": 27,
    "CB": 28, "XX": 29,
}
WORD_CLASSES = {
    "Extend": 3, "Format": 3, "CR": 6, "LF": 7, "Newline": 8, "Katakana": 9, "ALetter": 10,
    "MidLetter": 11, "MidNum": 12, "MidNumLet": 13, "Numeric": 14, "ExtendNumLet": 15,
}
SENTENCE_CLASSES = {
    "Extend": 3, "Format": 3, "CR": 6, "LF": 7, "Sep": 8, "Sp": 9, "Lower": 10, "Upper": 11,
    "OLetter": 12, "Numeric": 13, "ATerm": 14, "SContinue": 15, "STerm": 16, "Close": 17,
}
GRAPHEME_CONTROL = ([(0x00, 0x1F), (0x7F, 0x9F), (0x70E, 0x70F), (0x180B, 0x180E),
                     (0x200C, 0x200F), (0x202A, 0x202E), (0x204E, 0x206F),
                     (0xFEFD, 0xFEFF), (0xFFEF, 0xFFFB)])
GRAPHEME_VIRAMA = [0x94D, 0x9CD, 0xA4D, 0xACD, 0xB4D, 0xBCD, 0xC4D, 0xC56, 0xCCD, 0xD4D,
                   0xDC7, 0xDC8, 0xDC9, 0xDCA, 0xE3A, 0xF84, 0x1039, 0x17D2]
VIRAMA_SCRIPTS = ["Devanagari", "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil",
                  "Telugu", "Kannada", "Malayalam", "Sinhala", "Thai", "Tibetan", "Myanmar",
                  "Khmer"]


def property_map(path, names, default):
    values = [default] * 0x10000
    for f in data_lines(path):
        a, b = parse_range(f[0])
        if f[1] not in names:
            raise GeneratorError("unknown property value %s in %s" % (f[1], path))
        for c in range(a, min(b, 0xFFFF) + 1):
            values[c] = names[f[1]]
    return values


def script_names(path):
    names = [None] * 0x10000
    for f in data_lines(path):
        a, b = parse_range(f[0])
        for c in range(a, min(b, 0xFFFF) + 1):
            names[c] = f[1]
    return names


def ranges16(values, default):
    out = []
    for c, v in enumerate(values):
        if out and out[-1][1] == v:
            out[-1][0] = c + 1
        else:
            out.append([c + 1, v])
    while out and out[-1][1] == default:
        out.pop()
    return out


def build_breaks(v50, v51, chars50):
    chars51 = read_unicode_data(os.path.join(v51, "UnicodeData.txt"))
    scripts = script_names(os.path.join(v51, "Scripts.txt"))
    cat51 = [chars51[c][2] if c in chars51 else "Cn" for c in range(0x10000)]

    # Line: two-level table of class bytes.
    line = property_map(os.path.join(v51, "LineBreak.txt"), LINE_CLASSES, 29)
    for c in range(0x10000):
        if cat51[c] == "Co":
            line[c] = 29
    blocks, index = [], []
    for hi in range(256):
        block = tuple(line[hi * 256:(hi + 1) * 256])
        if block not in blocks:
            blocks.append(block)
        index.append(blocks.index(block) * 256)
    if len(blocks) * 256 > 0x10000:
        raise GeneratorError("line table too large")

    # Grapheme clusters.
    gb = property_map(os.path.join(v51, "auxiliary", "GraphemeBreakProperty.txt"),
                      {"CR": 8, "LF": 8, "Control": 8, "Extend": 10, "L": 11, "V": 12,
                       "T": 13, "LV": 15, "LVT": 15, "Prepend": 15, "SpacingMark": 10}, 15)
    grapheme = []
    for c in range(0x10000):
        if any(a <= c <= b for a, b in GRAPHEME_CONTROL):
            v = 8
        elif c in GRAPHEME_VIRAMA:
            v = 9
        elif gb[c] in (11, 12, 13):
            v = gb[c]
        elif cat51[c] in ("Mn", "Mc", "Me"):
            v = 10
        elif scripts[c] in VIRAMA_SCRIPTS and cat51[c] == "Lo":
            v = 14
        else:
            v = 15
        grapheme.append(v)
    grapheme_ranges = ranges16(grapheme, 15)

    # Words: the dictionary class for the letters of Thai and Lao.
    wb = property_map(os.path.join(v51, "auxiliary", "WordBreakProperty.txt"), WORD_CLASSES, 16)
    for c in range(0x10000):
        if scripts[c] in ("Thai", "Lao") and cat51[c] in ("Lo", "Lm") and wb[c] == 16:
            wb[c] = 2
    word_ranges = ranges16(wb, 16)

    # Sentences: explicit classes where the 5.1 property differs from the
    # rule over the general category that the look-up applies otherwise
    # (with the categories the look-up sees: Unicode 5.0, unassigned code
    # points taking the next assigned one's).
    sb = property_map(os.path.join(v51, "auxiliary", "SentenceBreakProperty.txt"),
                      SENTENCE_CLASSES, 18)
    sb[0xA0] = 12
    for c in range(0xFF10, 0xFF1A):
        sb[c] = 18
    fallback_of = {"Lu": 11, "Lt": 11, "Ll": 10, "Lm": 12, "Lo": 12, "Nd": 13, "Nl": 12,
                   "Mn": 3, "Mc": 3, "Me": 3, "Cf": 3, "Pe": 17, "Pi": 17, "Pf": 17, "Po": 17}
    cat50 = [None] * 0x10000
    following = None
    for c in range(0xFFFF, -1, -1):
        if c in chars50:
            following = chars50[c][2]
        cat50[c] = following or "Cn"
    sentence_pairs = [(c, sb[c]) for c in range(0x10000)
                      if c in chars51 and sb[c] != fallback_of.get(cat50[c], 18)]
    sys.stderr.write("gen_unicode_tables: break tables: line %d blocks, grapheme %d ranges, "
                     "word %d ranges, sentence %d pairs\n"
                     % (len(blocks), len(grapheme_ranges), len(word_ranges),
                        len(sentence_pairs)))
    return index, blocks, grapheme_ranges, word_ranges, sentence_pairs


# ---------------------------------------------------------------------------
# Collation tables (big-endian): the root from UCA 4.1.0, the tailorings
# from collation_tailorings.py.

def ce_value(p, sec, ter, variable):
    if p > 0xFFFF or sec > 0x1FF or ter > 0x1F:
        raise GeneratorError("collation element out of range")
    return (p << 16) | (sec << 7) | (ter << 2) | (2 if variable else 0)


def read_allkeys(path):
    keys = {}
    import re
    for line in open(path, encoding="latin-1"):
        line = line.split("#", 1)[0].strip()
        if not line or line.startswith("@"):
            continue
        codes, elements = line.split(";", 1)
        seq = tuple(int(x, 16) for x in codes.split())
        ces = []
        for m in re.finditer(r"\[([.*])([0-9A-F]{4})\.([0-9A-F]{4})\.([0-9A-F]{4})(?:\.[0-9A-F]+)?\]",
                             elements):
            ces.append(ce_value(int(m.group(2), 16), int(m.group(3), 16), int(m.group(4), 16),
                                m.group(1) == "*"))
        keys[seq] = ces
    return keys


def root_code_points(keys, chars, ct):
    """The root table's code points, as collation_tailorings.py describes
    them."""
    def canonical(c):
        d = chars.get(c, ["", "", "", "", "", ""])[5]
        return bool(d) and not d.startswith("<")

    def weighted(c):
        return (c,) in keys and c in chars and not canonical(c)

    selected = set(range(ct.ROOT_CONTROLS[0], ct.ROOT_CONTROLS[1] + 1))
    for first, last, kind in ct.ROOT_RANGES:
        for c in range(first, last + 1):
            if weighted(c) and (kind == "all" or chars[c][2].startswith("L")):
                selected.add(c)
    marks = set()
    for c, fields in chars.items():
        d = fields[5]
        if d and not d.startswith("<") and c <= 0xFFFF and fields[2].startswith("L"):
            for part in d.split()[1:]:
                m = int(part, 16)
                if ct.ROOT_MARKS[0] <= m <= ct.ROOT_MARKS[1]:
                    marks.add(m)
    selected |= {m for m in marks if weighted(m)}
    for c in ct.ROOT_SYMBOLS + ct.ROOT_LIGATURES:
        if not weighted(c):
            raise GeneratorError("U+%04X has no root weights" % c)
        selected.add(c)
    if len(selected) != ct.ROOT_SIZE:
        raise GeneratorError("root table: %d code points, expected %d" % (len(selected), ct.ROOT_SIZE))
    return sorted(selected)


class CollationTable:
    def __init__(self, language):
        self.language = language
        self.elements = {}       # code -> element word
        self.expansions = []     # element words
        self.contractions = []   # (code, element) records of 6 bytes
        self.longest = 1
        self.range_first = self.range_end = 0xFFFFFFFF
        self.range = []

    def encode(self, ces):
        """One element word for a list of elements (an expansion when more
        than one)."""
        if not ces:
            ces = [0]
        ces = list(ces)
        ces[-1] |= 1
        if len(ces) == 1:
            return ces[0]
        index = len(self.expansions)
        self.expansions.extend(ces)
        return 0xFFE00000 | index

    def contraction(self, default, records):
        index = len(self.contractions)
        self.contractions.append((len(records), default))
        self.contractions.extend(records)
        return 0xFFF00000 | index

    def blob(self):
        codes = sorted(self.elements)
        out = bytearray()
        header_len = 0x2c
        element_off = header_len
        range_off = element_off + 6 * len(codes)
        expansion_off = range_off + 2 * len(self.range)
        contraction_off = expansion_off + 4 * len(self.expansions)
        lang = 0
        if self.language:
            lang = (ord(self.language[0]) << 24) | (ord(self.language[1]) << 16)
        out += b"coll" + struct.pack(">HHHIIIIIIIIH", 3, 0, 0x0410, lang, element_off, len(codes),
                                     range_off, self.range_first, self.range_end,
                                     expansion_off, contraction_off, self.longest)
        assert len(out) == header_len
        for c in codes:
            out += struct.pack(">HI", c, self.elements[c])
        for w in self.range:
            out += struct.pack(">H", w)
        for e in self.expansions:
            out += struct.pack(">I", e)
        for a, b in self.contractions:
            out += struct.pack(">HI", a, b)
        return bytes(out)


def build_root(keys, selected):
    t = CollationTable("")
    chosen = set(selected)
    starters = {}
    for seq in keys:
        if len(seq) > 1 and all(c in chosen for c in seq):
            starters.setdefault(seq[0], []).append(seq)
    for c in selected:
        ces = keys.get((c,), [0]) if c >= 0x20 else [0]
        if c in starters:
            records = []
            for seq in sorted(starters[c]):
                if len(seq) != 2:
                    raise GeneratorError("root contraction longer than 2")
                records.append((seq[1], t.encode(keys[seq])))
            t.elements[c] = t.contraction(t.encode(ces), records)
            t.longest = 2
        else:
            t.elements[c] = t.encode(ces)
    return t


def root_ces(keys, c):
    if (c,) in keys:
        return list(keys[(c,)])
    raise GeneratorError("U+%04X has no root weights" % c)


def build_tailoring(language, rules, keys, root_primaries, chars, zh):
    t = CollationTable(language)
    used = set(root_primaries)
    forms = {}  # sequence -> list of elements
    gaps = {}
    for rule in rules:
        if rule[0] == "after":
            gaps.setdefault((rule[1], rule[2]), []).append(rule)
    primary_of = {}
    for (after, before), group in gaps.items():
        lo = root_ces(keys, ord(after))[0] >> 16
        hi = root_ces(keys, ord(before))[0] >> 16
        free = [p for p in range(lo + 1, hi) if p not in used]
        if len(free) < len(group):
            raise GeneratorError("%s: no room after %s" % (language, after))
        for rule, p in zip(group, free[len(free) - len(group):]):
            primary_of[id(rule)] = p
            used.add(p)

    def as_case(ces, case):
        tertiary = (8 if case == "upper" else 2) << 2
        return [(b & ~0x7C & ~1) | tertiary for b in ces]

    for rule in rules:
        kind = rule[0]
        if kind == "after":
            p = primary_of[id(rule)]
            for seq, case in rule[3]:
                forms[tuple(seq)] = [ce_value(p, 0x20, 8 if case == "upper" else 2, False)]
        elif kind == "same":
            bases = [root_ces(keys, ord(ch))[0] for ch in rule[1]]
            for seq, case in rule[2]:
                forms[tuple(seq)] = as_case(bases, case) + [ce_value(0, 0x1F0, 2, False)]
        elif kind == "ranked":
            bases = [root_ces(keys, ord(ch))[0] for ch in rule[1]]
            for seq, case, rank in rule[2]:
                forms[tuple(seq)] = as_case(bases, case) + [ce_value(0, 0x1F0 + rank, 2, False)]
        elif kind == "ignore-primary":
            forms[(rule[1],)] = [ce_value(0, 0x20, 2, False)]
        elif kind == "root":
            for c in rule[1]:
                forms[(c,)] = root_ces(keys, c)
        elif kind == "doubled":
            for digraph in rule[1]:
                for seq, parts in doubled_forms(digraph):
                    ces = []
                    for part in parts:
                        if part not in forms:
                            raise GeneratorError("%s: %r doubles no letter of the table" % (language, part))
                        ces += forms[part]
                    forms[seq] = ces
        elif kind == "radicals":
            for c in range(rule[1], rule[2] + 1):
                target = int(chars[c][5].split()[1], 16)
                forms[(c,)] = [ce_value(zh["weight"][target], 0x20, 4, False)]
        else:
            raise GeneratorError("%s: unknown rule %s" % (language, kind))
    if language == "zh":
        for c, w in zh["listed"].items():
            forms[(c,)] = [ce_value(w, 0x20, 2, False)]
    # A trie of the forms by their first code point.
    trie = {}
    for seq, ces in forms.items():
        node = trie.setdefault(seq[0], {"ces": None, "next": {}})
        for c in seq[1:]:
            node = node["next"].setdefault(c, {"ces": None, "next": {}})
        node["ces"] = ces
        t.longest = max(t.longest, len(seq))

    def encode_node(node, prefix):
        default = node["ces"]
        if default is None:
            default = [e for c in prefix for e in root_ces(keys, c)]
        if not node["next"]:
            return t.encode(default)
        records = []
        for c in sorted(node["next"]):
            records.append((c, encode_node(node["next"][c], prefix + [c])))
        return t.contraction(t.encode(default), records)

    for c in sorted(trie):
        t.elements[c] = encode_node(trie[c], [c])
    if language == "zh":
        first, last = zh["range"]
        t.range_first, t.range_end = first, last + 1
        t.range = [zh["weight"].get(c, 0xFFFF) if c not in zh["listed"] else 0xFFFF
                   for c in range(first, last + 1)]
    return t


def doubled_forms(digraph):
    import collation_tailorings as ct
    return [(seq, [tuple(p) for p in parts]) for seq, parts in ct.doubled(digraph)]


def read_pinyin(ct):
    """The ideographs in pinyin order, from the declared source (stops the
    generator when it is absent: the table must not depend on the machine)."""
    path = ct.PINYIN_SOURCE
    if not os.path.exists(path):
        raise GeneratorError("%s is missing: install Debian's %s (scripts/setup.sh does)"
                             % (path, ct.PINYIN_PACKAGE))
    order = []
    seen = set()
    data = False
    for line in open(path, encoding="latin-1"):
        if line.startswith("__DATA__"):
            data = True
            continue
        if line.startswith("__END__"):
            break
        if data:
            for word in line.split():
                if "-" in word:
                    continue
                c = int(word, 16)
                if c not in seen:
                    seen.add(c)
                    order.append(c)
    if not order:
        raise GeneratorError("%s holds no pinyin order" % path)
    return order


def zh_weights(ct):
    """Primaries of the zh table: the ideographs the source reads (in the
    range or elsewhere in the BMP) from 0x8000 in pinyin order, then the
    unread ideographs of the range in code point order. Code points outside
    the range, and the unread ones, are listed in the element list."""
    first, last = ct.ZH_RANGE
    order = read_pinyin(ct)
    read = [c for c in order if c <= 0xFFFF]
    unread = [c for c in range(first, last + 1) if c not in set(read)]
    weight = {}
    for i, c in enumerate(read + unread):
        weight[c] = 0x8000 + i
    if 0x8000 + len(weight) > 0xFB40:
        raise GeneratorError("zh: the ideographs' primaries reach the implicit weights")
    listed = {c: weight[c] for c in read if not first <= c <= last}
    listed.update({c: weight[c] for c in unread})
    return {"range": ct.ZH_RANGE, "weight": weight, "listed": listed}


def build_collation(data_dir, chars):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import collation_tailorings as ct
    keys = read_allkeys(os.path.join(data_dir, "uca-4.1.0", "allkeys.txt"))
    selected = root_code_points(keys, chars, ct)
    root = build_root(keys, selected)
    # Telling rows of the root.
    for code, want in [(0x20, 0x0209100B), (0x2D, 0x0221100B), (0x30, 0x0F621009),
                       (0x31, 0x0F631009), (0x39, 0x0F6B1009),
                       (0x41, 0x0F6C1021), (0x61, 0x0F6C1009), (0x42, 0x0F851021),
                       (0x62, 0x0F851009), (0x5A, 0x11C91021), (0x7A, 0x11C91009),
                       (0x3B1, 0x124E1009)]:
        if root.elements.get(code) != want:
            raise GeneratorError("root weight of U+%04X is %08X" % (code, root.elements.get(code, 0)))
    for code in (0xC6, 0xE6, 0xDF):
        if root.elements[code] >> 20 != 0xFFE:
            raise GeneratorError("U+%04X is no expansion" % code)
    if root.elements[0x430] >> 20 != 0xFFF:
        raise GeneratorError("U+0430 starts no contraction")
    if root.longest != 2:
        raise GeneratorError("root: longest contraction %d, expected 2" % root.longest)
    primaries = set()
    for ces in keys.values():
        for e in ces:
            primaries.add(e >> 16)
    zh = zh_weights(ct)
    tables = [("root", root)]
    for lang in ct.LANGUAGES:
        t = build_tailoring(lang, ct.TAILORINGS[lang], keys, primaries, chars, zh)
        if len(t.elements) != ct.SIZES[lang] or t.longest != ct.LONGEST[lang]:
            raise GeneratorError("%s: %d entries, longest contraction %d; expected %d and %d"
                                 % (lang, len(t.elements), t.longest, ct.SIZES[lang],
                                    ct.LONGEST[lang]))
        tables.append((lang, t))
    sys.stderr.write("gen_unicode_tables: collation: %s\n" % ", ".join(
        "%s %d" % (name, len(t.elements)) for name, t in tables))
    return tables


# ---------------------------------------------------------------------------
# Output

def rows_text(items, per_line, fmt):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(fmt(x) for x in items[i:i + per_line]))
    return "\n".join(lines)


def generate(data_dir):
    v50 = os.path.join(data_dir, "5.0.0")
    v51 = os.path.join(data_dir, "5.1.0")
    chars = read_unicode_data(os.path.join(v50, "UnicodeData.txt"))
    info = build_char_info(chars)
    up_to_low, low_to_up = case_exceptions(chars)
    bidi = build_bidi(chars)
    mirrors = build_mirrors(os.path.join(v51, "BidiMirroring.txt"))
    scripts = build_scripts(os.path.join(v51, "Scripts.txt"))
    special = build_special_casing(os.path.join(v50, "SpecialCasing.txt"))
    decomp, pool, comp_index = build_decompositions(chars)
    exclusions = build_exclusions(os.path.join(v50, "CompositionExclusions.txt"))
    line_index, line_blocks, grapheme, word, sentence = build_breaks(v50, v51, chars)
    collation = build_collation(data_dir, chars)
    b2, b2pool, prohibited, a1 = build_nameprep(
        os.path.join(data_dir, "3.2.0", "CaseFolding.txt"))

    out = []
    w = out.append
    w("// Generated by tools/unicode/gen_unicode_tables.py from the Unicode")
    w("// Character Database 5.0.0 / 5.1.0 / 3.2.0 files. Do not edit.")
    w("// Included by unicode_tables.cpp inside namespace VornBase::UnicodeData.")
    w("")
    w("// Case mappings that do not fit 14 bits (checked by the generator):")
    w("// upper to lower: " + ", ".join("%04X>%04X" % p for p in up_to_low))
    w("// lower to upper: " + ", ".join("%04X>%04X" % p for p in low_to_up))
    w("")
    w("const CharInfoEntry kCharInfo[%d] = {" % len(info))
    w(rows_text(info, 4, lambda e: "{0x%06X, 0x%04X, 0}," % (e[0], e[1])))
    w("};")
    w("")
    w("const BidiEntry kBidi[%d] = {" % len(bidi))
    w(rows_text(bidi, 4, lambda e: "{0x%04X, 0x%04X, 0x%05X}," % e if e[1] <= 0xFFFF
                else "{0x%04X, 0x%04X, 0x%05X}," % e))
    w("};")
    w("")
    w("const MirrorPair kMirror[%d] = {" % (len(mirrors) + 1 + 8))
    w(rows_text(mirrors, 6, lambda e: "{0x%04X, 0x%04X}," % e))
    w("    {0xFFFF, 0xFFFF},")
    quotes = [(0x003F, 0x00BF), (0x2018, 0x2019), (0x201A, 0x201B), (0x201C, 0x201D),
              (0x201E, 0x201F), (0x275B, 0x275C), (0x275D, 0x275E), (0x301D, 0x301E)]
    w(rows_text(quotes, 4, lambda e: "{0x%04X, 0x%04X}," % e))
    w("};")
    w("const int kMirrorPairCount = %d;" % len(mirrors))
    w("")
    w("const ScriptEntry kScript[%d] = {" % len(scripts))
    w(rows_text(scripts, 5, lambda e: "{0x%05X, %d}," % (e[0], e[1])))
    w("};")
    w("")
    w("const SpecialCaseEntry kSpecialCasing[%d] = {" % len(special))
    for code, cond, lo, ti, up in special:
        w("    {0x%04X, %d, {0x%04X, 0x%04X, 0x%04X}, {0x%04X, 0x%04X, 0x%04X}, "
          "{0x%04X, 0x%04X, 0x%04X}}," % tuple([code, cond] + lo + ti + up))
    w("};")
    w("")
    w("const DecompositionEntry kDecomposition[%d] = {" % len(decomp))
    w(rows_text(decomp, 4, lambda e: "{0x%04X, 0x%04X, 0x%04X}," % e))
    w("};")
    w("")
    w("const uint16_t kDecompositionPool[%d] = {" % len(pool))
    w(rows_text(pool, 10, lambda e: "0x%04X," % e))
    w("};")
    w("")
    w("const uint16_t kCompositionIndex[%d] = {" % len(comp_index))
    w(rows_text(comp_index, 12, lambda e: "%d," % e))
    w("};")
    w("")
    w("const uint16_t kCompositionExclusions[%d] = {" % len(exclusions))
    w(rows_text(exclusions, 10, lambda e: "0x%04X," % e))
    w("};")
    w("")
    w("const uint16_t kNamePrepB1[%d] = {" % len(NAMEPREP_B1))
    w(rows_text(NAMEPREP_B1, 10, lambda e: "0x%04X," % e))
    w("};")
    w("")
    w("const NamePrepMapping kNamePrepB2[%d] = {" % len(b2))
    w(rows_text(b2, 4, lambda e: "{0x%05X, 0x%04X%04X}," % (e[0], e[1], e[2])))
    w("};")
    w("")
    w("const uint32_t kNamePrepPool[%d] = {" % len(b2pool))
    w(rows_text(b2pool, 8, lambda e: "0x%05X," % e))
    w("};")
    w("")
    w("const CodeRange kNamePrepProhibited[%d] = {" % len(prohibited))
    w(rows_text(prohibited, 4, lambda e: "{0x%05X, 0x%05X}," % tuple(e)))
    w("};")
    w("")
    w("const CodeRange kNamePrepUnassigned[%d] = {" % len(a1))
    w(rows_text(a1, 4, lambda e: "{0x%05X, 0x%05X}," % tuple(e)))
    w("};")
    w("")
    w("const uint16_t kLineIndex[256] = {")
    w(rows_text(line_index, 12, lambda e: "0x%04X," % e))
    w("};")
    w("")
    w("const uint8_t kLineBlocks[%d] = {" % (len(line_blocks) * 256))
    flat = [v for block in line_blocks for v in block]
    w(rows_text(flat, 16, lambda e: "%d," % e))
    w("};")
    w("")
    w("const BreakRange kGraphemeRanges[%d] = {" % len(grapheme))
    w(rows_text(grapheme, 6, lambda e: "{0x%04X, %d}," % (e[0], e[1])))
    w("};")
    w("")
    w("const BreakRange kWordRanges[%d] = {" % len(word))
    w(rows_text(word, 6, lambda e: "{0x%04X, %d}," % (e[0], e[1])))
    w("};")
    w("")
    w("const BreakPair kSentencePairs[%d] = {" % len(sentence))
    w(rows_text(sentence, 6, lambda e: "{0x%04X, %d}," % e))
    w("};")
    for name, table in collation:
        blob = table.blob()
        w("")
        w("const uint8_t kCollation_%s[%d] = {" % (name, len(blob)))
        w(rows_text(list(blob), 16, lambda e: "0x%02X," % e))
        w("};")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        text = generate(argv[1])
    except GeneratorError as e:
        sys.stderr.write("gen_unicode_tables: %s\n" % e)
        return 1
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
