#!/usr/bin/env python3
"""Writes the code-page table files (".enc") of the transcoder registry.

The mappings are taken from the system's iconv (glibc): every byte sequence
of up to the charset's length is decoded, and every BMP code point is
encoded, so a table answers exactly what iconv answers wherever the table
format can express it.

Two kinds of table can be written:
  code      code-ordered: the index runs over byte codes, the table gives
            the Unicode value (the kind the registry's files use);
  unicode   Unicode-ordered: the index runs over code points, the table
            gives the bytes (at most two bytes per character).

Runs of codes without a mapping are cut out of the index space by gaps:
sizes below 256 go to gap list 1, below 65536 to list 2, larger ones to
list 3. Index 0 stands for the base code itself and is never a mapping.

File layout (all numbers little-endian):
  0..3    "CPT1"
  12..13  offset of the mapping data, counted from byte 12
  16..17  encoding id
  23      length of the canonical name (at most 15)
  24..    the canonical name, then the mapping data (2-aligned)
Mapping data: section count, {id, offset} pairs, then sections 0..5.

Usage:
  write_codepage_tables.py --out DIR [--kind code|unicode] [NAME ...]
NAME is a file name without ".enc" from the list below (all when none).
"""

import argparse
import ctypes
import ctypes.util
import os
import struct
import sys

# file name, canonical name, encoding id, iconv charset, maximum bytes
CHARSETS = [
    ("big5", "Big5", 29, "BIG5", 2),
    ("big5hkscs", "Big5_HKSCS", 30, "BIG5-HKSCS", 2),
    ("eucjp", "EUC_JP", 31, "EUC-JP", 3),
    ("euckr", "EUC_KR", 32, "EUC-KR", 2),
    ("gb2312", "GB2312", 33, "EUC-CN", 2),
    ("gbk", "GBK", 34, "GBK", 2),
    ("iso88592", "ISO8859-2", 2, "ISO-8859-2", 1),
    ("iso88593", "ISO8859-3", 3, "ISO-8859-3", 1),
    ("iso88594", "ISO8859-4", 4, "ISO-8859-4", 1),
    ("iso88595", "ISO8859-5", 5, "ISO-8859-5", 1),
    ("iso88596", "ISO8859-6", 6, "ISO-8859-6", 1),
    ("iso88597", "ISO8859-7", 7, "ISO-8859-7", 1),
    ("iso88598", "ISO8859-8", 8, "ISO-8859-8", 1),
    ("iso88598i", "ISO-8859-8-I", 45, "ISO-8859-8", 1),
    ("iso88599", "ISO8859-9", 9, "ISO-8859-9", 1),
    ("iso885910", "ISO8859-10", 10, "ISO-8859-10", 1),
    ("iso885911", "ISO8859-11", 11, "ISO-8859-11", 1),
    ("iso885913", "ISO8859-13", 13, "ISO-8859-13", 1),
    ("iso885914", "ISO8859-14", 14, "ISO-8859-14", 1),
    ("iso885915", "ISO8859-15", 15, "ISO-8859-15", 1),
    ("iso885916", "ISO8859-16", 16, "ISO-8859-16", 1),
    ("johab", "JOHAB", 35, "JOHAB", 2),
    ("koi8r", "KOI8_R", 36, "KOI8-R", 1),
    ("koi8u", "KOI8_U", 37, "KOI8-U", 1),
    ("ksc5601", "KSC5601", 38, "EUC-KR", 2),
    ("shiftjis", "Shift_JIS", 40, "SHIFT_JIS", 2),
    ("iso2022jp", "ISO-2022-JP", 41, "EUC-JP", 2),
    ("tis620", "TIS620", 42, "TIS-620", 1),
    ("windows874", "windows-874", 26, "CP874", 1),
    ("windows949", "windows-949", 43, "CP949", 2),
    ("windows1250", "windows-1250", 17, "CP1250", 1),
    ("windows1251", "windows-1251", 19, "CP1251", 1),
    ("windows1253", "windows-1253", 20, "CP1253", 1),
    ("windows1254", "windows-1254", 21, "CP1254", 1),
    ("windows1255", "windows-1255", 22, "CP1255", 1),
    ("windows1256", "windows-1256", 23, "CP1256", 1),
    ("windows1257", "windows-1257", 24, "CP1257", 1),
    ("windows1258", "windows-1258", 25, "CP1258", 1),
    ("cp864", "cp864", 44, "IBM864", 1),
]


class WriterError(Exception):
    pass


# ---------------------------------------------------------------------------
# iconv through the C library

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]


class Iconv:
    def __init__(self, to_code, from_code):
        self.handle = _libc.iconv_open(to_code.encode(), from_code.encode())
        if self.handle in (None, ctypes.c_void_p(-1).value):
            raise WriterError("iconv cannot convert %s to %s" % (from_code, to_code))
        self.out = ctypes.create_string_buffer(64)

    def convert(self, data):
        """Returns (output bytes, input bytes consumed, complete)."""
        _libc.iconv(self.handle, None, None, None, None)  # reset the state
        inbuf = ctypes.create_string_buffer(data, len(data))
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outptr = ctypes.c_char_p(ctypes.addressof(self.out))
        outleft = ctypes.c_size_t(64)
        r = _libc.iconv(self.handle, ctypes.byref(inptr), ctypes.byref(inleft),
                        ctypes.byref(outptr), ctypes.byref(outleft))
        produced = 64 - outleft.value
        ok = r != ctypes.c_size_t(-1).value
        if ok:
            # flush a pending shift state
            r2 = _libc.iconv(self.handle, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
            produced = 64 - outleft.value
            ok = r2 != ctypes.c_size_t(-1).value
        return self.out.raw[:produced], len(data) - inleft.value, ok

    def close(self):
        _libc.iconv_close(self.handle)


def single_unit(utf16):
    if len(utf16) != 2:
        return None
    u = utf16[0] | (utf16[1] << 8)
    if 0xD800 <= u <= 0xDFFF:
        return None
    return u


def decode_map(charset, max_bytes, only_two_byte=False):
    """{code: unicode} for every byte sequence that decodes to one BMP
    character on its own."""
    dec = Iconv("UTF-16LE", charset)
    result = {}
    leads = []
    for b in range(256):
        out, used, ok = dec.convert(bytes([b]))
        if ok and used == 1:
            u = single_unit(out)
            if u is not None and not only_two_byte:
                result[b] = u
        elif not ok and used == 0 and max_bytes > 1:
            leads.append(b)
    third = []
    for lead in leads:
        for trail in range(256):
            seq = bytes([lead, trail])
            out, used, ok = dec.convert(seq)
            if ok and used == 2:
                u = single_unit(out)
                if u is not None:
                    result[(lead << 8) | trail] = u
            elif not ok and used == 0 and max_bytes > 2 and trail >= 0x80:
                third.append(seq)
    if not only_two_byte:
        for prefix in third:
            for last in range(0x80, 0x100):
                out, used, ok = dec.convert(prefix + bytes([last]))
                if ok and used == 3:
                    u = single_unit(out)
                    if u is not None:
                        result[(prefix[0] << 16) | (prefix[1] << 8) | last] = u
    dec.close()
    return result


def encode_map(charset):
    """{unicode: code} for every BMP code point iconv can encode as one
    character."""
    enc = Iconv(charset, "UTF-16LE")
    result = {}
    for u in range(1, 0x10000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        out, used, ok = enc.convert(struct.pack("<H", u))
        if ok and used == 2 and 1 <= len(out) <= 3:
            code = 0
            for b in out:
                code = (code << 8) | b
            result[u] = code
    enc.close()
    return result


def find_base(decoded, encoded):
    base = -1
    for b in range(256):
        if decoded.get(b) == b and (b == 0 or encoded.get(b) == b):
            base = b
        else:
            break
    if base < 0x20:
        raise WriterError("no usable base")
    return base


# ---------------------------------------------------------------------------
# Table layout

def index_space(keys, base):
    """Assigns indexes 1.. to the sorted keys (> base); returns the gap list
    [(position, size)] that cuts out the values in between."""
    gaps = []
    prev_index, prev_offset = 0, 0
    for i, key in enumerate(keys, start=1):
        offset = key - base
        if offset > prev_offset + 1:
            gaps.append((prev_index, offset - prev_offset - 1))
        prev_index, prev_offset = i, offset
    if len(keys) >= 0xFFFF:
        raise WriterError("too many indexes")
    return gaps


def split_gaps(gaps):
    lists = ([], [], [])
    for position, size in gaps:
        if size < 0x100:
            lists[0].append((position, size))
        elif size < 0x10000:
            lists[1].append((position, size))
        else:
            lists[2].append((position, size))
    return lists


def make_rows(values, late):
    """Rows over indexes 1..: runs of consecutive indexes whose value is not
    None and equal, at most 256 indexes each. Indexes in `late` get rows of
    their own, placed after the other rows of their value."""
    rows = []
    start = None
    for i in range(1, len(values) + 1):
        v = values[i - 1]
        if start is not None and (v != values[start - 1] or i - start >= 256 or i in late
                                  or start in late):
            rows.append((start, i - 1 - start, values[start - 1]))
            start = None
        if v is not None and start is None:
            start = i
    if start is not None:
        rows.append((start, len(values) - start, values[start - 1]))
    rows.sort(key=lambda r: (r[2], 1 if r[0] in late else 0))
    return rows


def build_sections(base, kind, max_bytes, byte_list, rows, gap_lists):
    s0 = struct.pack("<HBBHHHH", base, kind, max_bytes, 0,
                     len(gap_lists[0]), len(gap_lists[1]), len(gap_lists[2]))
    s1 = struct.pack("<HH", 0, len(byte_list)) + bytes(byte_list)
    s2 = struct.pack("<HHHH", 0, len(rows), 0, 0)
    s2 += b"".join(struct.pack("<H", r[0]) for r in rows)
    s2 += bytes(r[1] for r in rows) + bytes(r[2] for r in rows)
    g1, g2, g3 = gap_lists
    s3 = struct.pack("<HH", 0, len(g1)) + b"".join(struct.pack("<H", p) for p, _ in g1)
    s3 += bytes(s for _, s in g1)
    s4 = struct.pack("<HH", 0, len(g2)) + b"".join(struct.pack("<H", p) for p, _ in g2)
    s4 += b"".join(struct.pack("<H", s) for _, s in g2)
    sections = {0: s0, 1: s1, 2: s2, 3: s3, 4: s4}
    # Section 5 is laid out last but one size is not known before placing:
    # it gets its padding once its start is fixed.
    order = sorted([0, 1, 2, 3, 4, 5],
                   key=lambda i: len(sections[i]) if i != 5 else 8 + 6 * len(g3))
    header_len = 2 + 4 * 6
    data = bytearray()
    offsets = {}
    for sid in order:
        offsets[sid] = len(data)
        if sid == 5:
            start = header_len + len(data)
            p = (-(start + 8 + 2 * len(g3))) % 4
            body = struct.pack("<HHHH", 0, len(g3), 0, p)
            body += b"".join(struct.pack("<H", q) for q, _ in g3) + bytes(p)
            body += b"".join(struct.pack("<I", s) for _, s in g3)
            data += body
        else:
            data += sections[sid]
        if len(data) % 2:
            data += b"\0"
    if max(offsets.values()) > 0xFFFF:
        raise WriterError("sections too large for 16-bit offsets")
    header = struct.pack("<H", 6) + b"".join(struct.pack("<HH", sid, offsets[sid])
                                             for sid in range(6))
    return header + bytes(data)


def code_ordered(decoded, encoded, base, max_bytes):
    codes = sorted(c for c in decoded if c > base)
    gaps = index_space(codes, base)
    byte_list = [0] + [decoded[c] & 0xFF for c in codes]
    values = [decoded[c] >> 8 for c in codes]
    # Where several codes decode to one character, iconv's own encoding of
    # it must be found first by the encoder's search.
    late = set()
    for i, c in enumerate(codes, start=1):
        u = decoded[c]
        if encoded.get(u, c) != c:
            late.add(i)
    rows = make_rows(values, late)
    return build_sections(base, 0, max_bytes, byte_list, rows, split_gaps(gaps))


def unicode_ordered(decoded, encoded, base, max_bytes):
    if max_bytes > 2:
        raise WriterError("Unicode-ordered tables hold at most two bytes per character")
    chars = sorted(u for u, c in encoded.items()
                   if u > base and c <= 0xFFFF and decoded.get(c) == u)
    gaps = index_space(chars, base)
    byte_list = [0] + [encoded[u] & 0xFF for u in chars]
    values = [(encoded[u] >> 8) if encoded[u] > 0xFF else None for u in chars]
    rows = make_rows(values, set())
    return build_sections(base, 1, max_bytes, byte_list, rows, split_gaps(gaps))


def file_bytes(name, encoding_id, mapping):
    raw = name.encode("ascii")
    if len(raw) > 15:
        raise WriterError("canonical name too long")
    head = bytearray(24)
    head[0:4] = b"CPT1"
    data_start = 24 + len(raw) + (len(raw) % 2)
    struct.pack_into("<H", head, 12, data_start - 12)
    struct.pack_into("<H", head, 16, encoding_id)
    head[23] = len(raw)
    return bytes(head) + raw + bytes(data_start - 24 - len(raw)) + mapping


def write_table(entry, kind, out_dir):
    file_name, canonical, encoding_id, charset, max_bytes = entry
    two_byte_only = encoding_id == 41  # JIS X 0208 in EUC form only
    decoded = decode_map(charset, max_bytes, only_two_byte=two_byte_only)
    encoded = encode_map(charset)
    if two_byte_only:
        encoded = {u: c for u, c in encoded.items() if 0xA1A1 <= c <= 0xFEFE}
        decoded = {c: u for c, u in decoded.items() if 0xA1A1 <= c <= 0xFEFE}
        base = 0x7F
    else:
        base = find_base(decoded, encoded)
    if kind == "unicode":
        mapping = unicode_ordered(decoded, encoded, base, max_bytes)
    else:
        mapping = code_ordered(decoded, encoded, base, max_bytes)
    path = os.path.join(out_dir, file_name + ".enc")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(file_bytes(canonical, encoding_id, mapping))
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Writes code-page table files.")
    parser.add_argument("--out", required=True)
    parser.add_argument("--kind", choices=["code", "unicode"], default="code")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args(argv[1:])
    known = {e[0]: e for e in CHARSETS}
    names = args.names or [e[0] for e in CHARSETS]
    os.makedirs(args.out, exist_ok=True)
    try:
        for name in names:
            if name not in known:
                raise WriterError("unknown table " + name)
            write_table(known[name], args.kind, args.out)
    except WriterError as e:
        sys.stderr.write("write_codepage_tables: %s: %s\n" % (name, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
