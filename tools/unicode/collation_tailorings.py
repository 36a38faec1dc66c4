"""The contents of the built-in collation tables, in one place.

Root. The root table takes its weights from the Default Unicode Collation
Element Table of UCA 4.1.0 and lists only the code points below (ROOT_*);
every other code point takes its weights from its canonical decomposition
(texts reach the tables decomposed) or the implicit weights. It holds:
  * the C0 controls, ignorable;
  * Basic Latin and the Latin-1 Supplement (letters, digits, punctuation and
    signs without a canonical decomposition);
  * the letters of Latin Extended-A and of the basic Greek and Cyrillic
    alphabets without a canonical decomposition;
  * the combining marks U+0300..U+036F that the canonical decompositions of
    letters use;
  * General Punctuation and the currency signs;
  * a few common symbols and the ligatures U+FB01, U+FB02.
That is 491 code points (checked by the generator).

Tailorings. Each language lists letters that sort as units of their own, as
contractions on the decomposed text.

A rule ("after", "before", forms) gives the letter a primary weight of its
own between the root letters `after` and `before` (the highest unused
primaries of that gap, in the order of the rules). Its forms are
(sequence, case) pairs: case "lower" gives tertiary 2, "upper" tertiary 8.

A rule ("same", letters, forms) makes the sequences sort exactly as the
root letters do (with the given case) followed by a secondary difference:
an accent that only counts at level 2. ("ranked", letters, forms) does the
same with forms (sequence, case, rank): the secondary differences follow
the ranks, so that marked forms sort in the order given.

("ignore-primary", code) makes a code point ignorable at level 1.
("root", codes) lists code points with their root weights (for code points
the root table leaves out).
("doubled", letters, forms) makes the sequences sort as the given letters
(of the same table) one after another: a doubled digraph written short.

zh. The ideographs U+4E00..U+9FA5 take primaries in pinyin order through the
table's range array. The order comes from the pinyin table of Debian's
perl-modules-5.36 package (PINYIN_SOURCE, installed by scripts/setup.sh);
the generator stops when it is absent, so every machine builds the same
table. The ten ideographs of the range that the source does not read keep
0xFFFF in the range and are listed after the others in the element list;
U+3007 (read ling) is listed at its place. The element list also holds the
pinyin tone letters (marked vowels, m and n, secondary differences in tone
order, u with diaeresis after u), the Kangxi radicals (at the primary of the
ideograph each stands for, with a compatibility tertiary) and the bopomofo
letters (their root weights, before the ideographs): 303 entries.
"""

GRAVE, ACUTE, CIRCUMFLEX, TILDE, MACRON, BREVE = 0x300, 0x301, 0x302, 0x303, 0x304, 0x306
DOT, DIAERESIS, DOUBLE_ACUTE, CARON = 0x307, 0x308, 0x30B, 0x30C
COMMA_BELOW, CEDILLA, OGONEK = 0x326, 0x327, 0x328

# ---- root ----------------------------------------------------------------

ROOT_CONTROLS = (0x0000, 0x001F)
# (first, last, kind): "all" takes every code point with root weights and no
# canonical decomposition, "letters" only those of a letter category.
ROOT_RANGES = [
    (0x0020, 0x007E, "all"),      # Basic Latin
    (0x00A0, 0x00FF, "all"),      # Latin-1 Supplement
    (0x0100, 0x017F, "letters"),  # Latin Extended-A
    (0x0391, 0x03A9, "letters"),  # Greek capitals
    (0x03B1, 0x03C9, "letters"),  # Greek small letters
    (0x0400, 0x045F, "letters"),  # Cyrillic
    (0x2000, 0x206F, "all"),      # General Punctuation
    (0x20A0, 0x20CF, "all"),      # currency signs
]
# Combining marks: those of U+0300..U+036F that the canonical decomposition
# of a letter uses.
ROOT_MARKS = (0x0300, 0x036F)
ROOT_SYMBOLS = [0x2103, 0x2109, 0x2116, 0x2122,    # degrees, numero, trade mark
                0x2190, 0x2191, 0x2192, 0x2193,    # arrows
                0x25A0, 0x25A1, 0x25CB, 0x25CF,    # squares and circles
                0x2605, 0x2606, 0x266A]            # stars, note
ROOT_LIGATURES = [0xFB01, 0xFB02]
ROOT_SIZE = 491


def letter(base, mark):
    """Lower- and upper-case forms of base + mark."""
    return [((ord(base), mark), "lower"), ((ord(base.upper()), mark), "upper")]


def digraph(first, second):
    f, s = ord(first), ord(second)
    F, S = ord(first.upper()), ord(second.upper())
    return [((f, s), "lower"), ((F, s), "upper"), ((F, S), "upper")]


def trigraph(a, b, c):
    x, y, z = ord(a), ord(b), ord(c)
    X, Y, Z = ord(a.upper()), ord(b.upper()), ord(c.upper())
    return [((x, y, z), "lower"), ((X, y, z), "upper"), ((X, Y, Z), "upper")]


def doubled(letters):
    """A Hungarian doubled digraph written short (ccs for cs + cs): its
    lower, capitalised and capital forms, each with the digraph forms that
    it stands for."""
    first, rest = letters[0], letters[1:]
    lower = (ord(first),) + tuple(ord(c) for c in letters)
    capital = (ord(first.upper()),) + tuple(ord(c) for c in letters)
    upper = tuple(ord(c.upper()) for c in first + letters)
    low = tuple(ord(c) for c in letters)
    cap = (ord(first.upper()),) + tuple(ord(c) for c in rest)
    up = tuple(ord(c.upper()) for c in letters)
    return [(lower, [low, low]), (capital, [cap, low]), (upper, [up, up])]


def tones(base, marks, first_rank=1):
    """Lower- and upper-case forms of base + each mark sequence, ranked in
    the order given."""
    out = []
    for k, mark in enumerate(marks):
        seq = tuple(mark) if isinstance(mark, tuple) else (mark,)
        out.append(((ord(base),) + seq, "lower", first_rank + k))
        out.append(((ord(base.upper()),) + seq, "upper", first_rank + k))
    return out


PINYIN_TONES = (MACRON, ACUTE, CARON, GRAVE)

TAILORINGS = {
    "af": [
        # The apostrophe n: U+0149, and U+02BC followed by n, sort as n.
        ("same", "n", [((0x149,), "lower"), ((0x2BC, ord("n")), "lower")]),
    ],
    "ca": [
        ("same", "ll", [((ord("l"), 0xB7, ord("l")), "lower"),
                       ((ord("L"), 0xB7, ord("L")), "upper"),
                       ((ord("L"), 0xB7, ord("l")), "upper")]),
        ("same", "c", letter("c", CEDILLA)),
        # The middle dot between letters only counts at level 2.
        ("ignore-primary", 0xB7),
    ],
    "cs": [
        ("after", "c", "d", letter("c", CARON)),
        ("after", "h", "i", digraph("c", "h")),
        ("after", "r", "s", letter("r", CARON)),
        ("after", "s", "t", letter("s", CARON)),
        ("after", "z", "\u0292", letter("z", CARON)),
    ],
    "es": [
        ("after", "n", "o", letter("n", TILDE) +
         # The letter as one code point too, for engines that do not decompose.
         [((0xF1,), "lower"), ((0xD1,), "upper")]),
    ],
    "hu": [
        ("after", "c", "d", digraph("c", "s")),
        ("after", "d", "e", digraph("d", "z")),
        ("after", "d", "e", trigraph("d", "z", "s")),
        ("after", "g", "h", digraph("g", "y")),
        ("after", "l", "m", digraph("l", "y")),
        ("after", "n", "o", digraph("n", "y")),
        ("after", "o", "p", letter("o", DIAERESIS) + letter("o", DOUBLE_ACUTE)),
        ("after", "s", "t", digraph("s", "z")),
        ("after", "t", "u", digraph("t", "y")),
        ("after", "u", "v", letter("u", DIAERESIS) + letter("u", DOUBLE_ACUTE)),
        ("after", "z", "\u0292", digraph("z", "s")),
        ("doubled", ["cs", "dz", "dzs", "gy", "ly", "ny", "sz", "ty", "zs"]),
    ],
    "pl": [
        ("after", "a", "b", letter("a", OGONEK)),
        ("after", "c", "d", letter("c", ACUTE)),
        ("after", "e", "f", letter("e", OGONEK)),
        ("after", "l", "m", [((0x142,), "lower"), ((0x141,), "upper")]),
        ("after", "n", "o", letter("n", ACUTE)),
        ("after", "o", "p", letter("o", ACUTE)),
        ("after", "s", "t", letter("s", ACUTE)),
        ("after", "z", "\u0292", letter("z", ACUTE)),
        ("after", "z", "\u0292", letter("z", DOT)),
    ],
    "ro": [
        ("after", "a", "b", letter("a", BREVE)),
        ("after", "a", "b", letter("a", CIRCUMFLEX)),
        ("after", "d", "e", [((0x111,), "lower"), ((0x110,), "upper")]),
        ("after", "i", "j", letter("i", CIRCUMFLEX)),
        ("after", "s", "t", letter("s", COMMA_BELOW) + letter("s", CEDILLA)),
        ("after", "t", "u", letter("t", COMMA_BELOW) + letter("t", CEDILLA)),
        ("after", "z", "\u0292", letter("z", DOT)),
    ],
    "tr": [
        ("after", "c", "d", letter("c", CEDILLA)),
        ("after", "g", "h", letter("g", BREVE)),
        # Dotless i before i; its capital is I, while I with a dot above is
        # the capital of i.
        ("after", "h", "i", [((0x131,), "lower"), ((ord("I"),), "upper")]),
        ("same", "i", [((ord("I"), DOT), "upper")]),
        ("after", "o", "p", letter("o", DIAERESIS)),
        ("after", "s", "t", letter("s", CEDILLA)),
        ("after", "u", "v", letter("u", DIAERESIS)),
    ],
    "zh": [
        ("ranked", "a", tones("a", PINYIN_TONES)),
        ("ranked", "e", tones("e", PINYIN_TONES) +
         tones("e", [(CIRCUMFLEX,)] + [(CIRCUMFLEX, t) for t in PINYIN_TONES], 5)),
        ("ranked", "i", tones("i", PINYIN_TONES)),
        ("ranked", "o", tones("o", PINYIN_TONES)),
        ("ranked", "u", tones("u", PINYIN_TONES) +
         tones("u", [(DIAERESIS,)] + [(DIAERESIS, t) for t in PINYIN_TONES], 5)),
        ("ranked", "m", tones("m", PINYIN_TONES)),
        ("ranked", "n", tones("n", PINYIN_TONES)),
        ("root", list(range(0x3105, 0x312D)) + list(range(0x31A0, 0x31B8))),
        ("radicals", 0x2F00, 0x2FD5),
    ],
}

# Entries of each table, checked by the generator.
SIZES = {"af": 2, "ca": 5, "cs": 8, "hu": 20, "zh": 303, "pl": 16, "ro": 12, "es": 4, "tr": 12}
LONGEST = {"af": 2, "ca": 3, "cs": 2, "hu": 4, "zh": 3, "pl": 2, "ro": 2, "es": 2, "tr": 2}

# The ideographs of the zh range and where their pinyin order comes from.
ZH_RANGE = (0x4E00, 0x9FA5)
PINYIN_SOURCE = "/usr/share/perl/5.36/Unicode/Collate/CJK/Pinyin.pm"
PINYIN_PACKAGE = "perl-modules-5.36"

# Languages in the order of the built-in tables.
LANGUAGES = ["af", "ca", "cs", "hu", "zh", "pl", "ro", "es", "tr"]
