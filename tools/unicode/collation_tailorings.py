"""The collation tailorings of the built-in languages, in one place.

The root table takes its weights from the Default Unicode Collation Element
Table of UCA 4.1.0; these tailorings are the engine's own. Each language
lists letters that sort as units of their own. Texts reach the tables
canonically decomposed, so a letter with an accent is a sequence (base
letter, combining mark), compiled into a contraction of the base letter.

A rule ("after", "before", forms) gives the letter a primary weight of its
own between the root letters `after` and `before` (the highest unused
primaries of that gap, in the order of the rules). Its forms are
(sequence, case) pairs: case "lower" gives tertiary 2, "upper" tertiary 8.

A rule ("same", letters, forms) makes the sequences sort exactly as the
root letters do (with the given case) followed by a secondary difference:
an accent that only counts at level 2.

("ignore-primary", code) makes a code point ignorable at level 1.

zh additionally orders the ideographs U+4E00..U+9FA5 by their pinyin
readings (read from the system's Unicode::Collate pinyin data when present,
code point order otherwise) through its range array.
"""

GRAVE, ACUTE, CIRCUMFLEX, TILDE, BREVE = 0x300, 0x301, 0x302, 0x303, 0x306
DOT, DIAERESIS, DOUBLE_ACUTE, CARON = 0x307, 0x308, 0x30B, 0x30C
COMMA_BELOW, CEDILLA, OGONEK = 0x326, 0x327, 0x328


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


TAILORINGS = {
    "af": [
        ("same", "n", [((0x149,), "lower")]),
        ("ignore-primary", 0x2BC),
    ],
    "ca": [
        ("same", "ll", [((ord("l"), 0xB7, ord("l")), "lower"),
                       ((ord("L"), 0xB7, ord("L")), "upper"),
                       ((ord("L"), 0xB7, ord("l")), "upper")]),
        ("same", "c", letter("c", CEDILLA)),
    ],
    "cs": [
        ("after", "c", "d", letter("c", CARON)),
        ("after", "h", "i", digraph("c", "h")),
        ("after", "r", "s", letter("r", CARON)),
        ("after", "s", "t", letter("s", CARON)),
        ("after", "z", "\u0292", letter("z", CARON)),
    ],
    "es": [
        ("after", "n", "o", letter("n", TILDE)),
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
    "zh": [],
}

# Languages in the order of the built-in tables.
LANGUAGES = ["af", "ca", "cs", "hu", "zh", "pl", "ro", "es", "tr"]
