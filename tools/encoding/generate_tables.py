#!/usr/bin/env python3
"""Generates the constant encoding tables of src/storage/encoding_tables*.cpp.

Two steps, both reproducible on Debian 12 (see README.md beside this file):

  generate_tables.py count      counts the characters of the Japanese manual pages of
                                package manpages-ja into manpages_ja_counts.tsv
  generate_tables.py tables     builds the C++ tables from glibc's iconv (CP932 and
                                EUC-JP) and manpages_ja_counts.tsv

The generated sources are committed; the engine never calls iconv.
"""

import collections
import ctypes
import ctypes.util
import gzip
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
COUNTS = os.path.join(HERE, "manpages_ja_counts.tsv")
OUT_DIR = os.path.join(ROOT, "src", "storage")
CORPUS = "/usr/share/man/ja"

SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))

# Characters accepted by the encoder on top of the inverse decoding table.
EXTRA_ENCODINGS = {0x00A2: 0x8191, 0x00A3: 0x8192, 0x00AC: 0x81CA, 0x2014: 0x815C,
                   0x2016: 0x8161, 0x2212: 0x817C, 0x301C: 0x8160}

# The detector's heaviest characters with their fixed weights.
FIXED_WEIGHTS = {0x3000: 395578, 0x306E: 150324, 0x30FC: 122124, 0x3044: 109859,
                 0x3057: 102815, 0x3002: 91442, 0x3067: 90858, 0x3001: 84908,
                 0x3059: 84100, 0x306B: 83196, 0x3066: 82905, 0x306A: 77586}
WEIGHT_COUNT = 1691
WEIGHT_MIN = 100
WEIGHT_CAP = min(FIXED_WEIGHTS.values()) - 1  # the fixed twelve stay the heaviest
HALFWIDTH_KATAKANA = range(0xFF61, 0xFFA0)
HALFWIDTH_DIVISOR = 100


# --- glibc iconv through ctypes -------------------------------------------------------

class Iconv:
    def __init__(self, source):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.cd = self.libc.iconv_open(b"UTF-32LE", source.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit("iconv cannot convert from " + source)

    def decode(self, data):
        """The code points of data, or None when iconv rejects it."""
        self.libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.c_void_p(ctypes.addressof(inbuf))
        outp = ctypes.c_void_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        result = self.libc.iconv(self.cd, ctypes.byref(inp), ctypes.byref(inleft),
                                 ctypes.byref(outp), ctypes.byref(outleft))
        if result == ctypes.c_size_t(-1).value or inleft.value:
            return None
        text = outbuf.raw[:64 - outleft.value].decode("utf-32-le")
        return [ord(c) for c in text]


# --- Shift_JIS ---------------------------------------------------------------------------

def code_category(code):
    """Encoder preference: 0 JIS X 0208, 1 NEC row 13, 2 NEC-selected IBM, 3 IBM."""
    lead = code >> 8
    if lead == 0x87:
        return 1
    if lead in (0xED, 0xEE):
        return 2
    if lead >= 0xFA:
        return 3
    return 0


def build_sjis_decode():
    iconv = Iconv("CP932")
    decode = {}
    for lead in SJIS_LEADS:
        if 0xF0 <= lead <= 0xF9:
            continue  # the user-defined area decodes as undefined
        for trail in SJIS_TRAILS:
            points = iconv.decode(bytes([lead, trail]))
            if points is None:
                continue
            if len(points) != 1 or points[0] > 0xFFFF or points[0] == 0:
                sys.exit("unexpected CP932 mapping for %02X%02X" % (lead, trail))
            if 0xE000 <= points[0] <= 0xF8FF:
                sys.exit("private-use mapping outside the user-defined area %02X%02X"
                         % (lead, trail))
            decode[(lead << 8) | trail] = points[0]
    for byte in range(0xA1, 0xE0):
        if iconv.decode(bytes([byte])) != [0xFF61 + byte - 0xA1]:
            sys.exit("unexpected CP932 katakana mapping for %02X" % byte)
    return decode


def build_sjis_encode(decode):
    encode = {}
    for code in sorted(decode, key=lambda c: (code_category(c), c)):
        encode.setdefault(decode[code], code)
    for byte in range(0xA1, 0xE0):
        encode[0xFF61 + byte - 0xA1] = byte
    for unit, code in EXTRA_ENCODINGS.items():
        if unit in encode:
            sys.exit("extra character U+%04X already has a code" % unit)
        encode[unit] = code
    return encode


# --- JIS X 0212 --------------------------------------------------------------------------

def build_jisx0212_decode():
    iconv = Iconv("EUC-JP")
    decode = {}
    for row in range(0xA1, 0xFF):
        for cell in range(0xA1, 0xFF):
            points = iconv.decode(bytes([0x8F, row, cell]))
            if points is None:
                continue
            if len(points) != 1 or points[0] > 0xFFFF:
                sys.exit("unexpected JIS X 0212 mapping for %02X%02X" % (row, cell))
            decode[((row - 0x80) << 8) | (cell - 0x80)] = points[0]
    if len(decode) != 6067:
        sys.exit("JIS X 0212 has %d characters, expected 6067" % len(decode))
    return decode


def build_jisx0212_encode(decode):
    encode = {}
    for code in sorted(decode):
        encode.setdefault(decode[code], code)
    return encode


# --- Detector weights --------------------------------------------------------------------

def count_corpus():
    counts = collections.Counter()
    for root, _, files in sorted(os.walk(CORPUS)):
        for name in sorted(files):
            if name.endswith(".gz"):
                with gzip.open(os.path.join(root, name)) as page:
                    counts.update(page.read().decode("utf-8", "replace"))
    with open(COUNTS, "w", encoding="utf-8") as out:
        out.write("# code point\tcount: characters above U+007F in the gzipped pages of "
                  "%s (package manpages-ja)\n" % CORPUS)
        for char, count in sorted(counts.items()):
            if ord(char) > 0x7F and char != "\ufffd":
                out.write("%04X\t%d\n" % (ord(char), count))
    print("wrote", COUNTS)


def read_counts():
    counts = {}
    with open(COUNTS, encoding="utf-8") as data:
        for line in data:
            if not line.startswith("#"):
                point, count = line.split()
                counts[int(point, 16)] = int(count)
    return counts


def eligible(unit, sjis_encode):
    """Punctuation, kana, kanji and full-width forms of JIS X 0208."""
    code = sjis_encode.get(unit, 0)
    if code < 0x100 or code_category(code) != 0 or unit in EXTRA_ENCODINGS:
        return False
    return (0x2010 <= unit <= 0x206F or 0x3000 <= unit <= 0x30FF or
            0x4E00 <= unit <= 0x9FFF or 0xFF01 <= unit <= 0xFFEF)


def build_weights(sjis_encode):
    counts = read_counts()
    ratios = sorted(FIXED_WEIGHTS[u] / counts[u] for u in FIXED_WEIGHTS)
    scale = (ratios[5] + ratios[6]) / 2  # median of the twelve
    weights = dict(FIXED_WEIGHTS)

    def scaled(count):
        return max(WEIGHT_MIN, min(WEIGHT_CAP, round(count * scale)))

    for unit in HALFWIDTH_KATAKANA:
        full = ord(unicodedata.normalize("NFKC", chr(unit)))
        weights[unit] = max(WEIGHT_MIN, scaled(counts.get(full, 0)) // HALFWIDTH_DIVISOR)
    ranked = sorted((u for u in counts if u not in weights and eligible(u, sjis_encode)),
                    key=lambda u: (-counts[u], u))
    needed = WEIGHT_COUNT - len(weights)
    if len(ranked) < needed:
        sys.exit("corpus has only %d eligible characters, %d needed" % (len(ranked), needed))
    for unit in ranked[:needed]:
        weights[unit] = scaled(counts[unit])
    return weights


# --- Output ------------------------------------------------------------------------------

def sjis_to_euc(code):
    """Shift_JIS two-byte code to EUC-JP by row/cell arithmetic."""
    lead, trail = code >> 8, code & 0xFF
    row = (lead - (0x81 if lead < 0xA0 else 0xC1)) * 2 + 1
    if trail >= 0x9F:
        return ((row + 1 + 0xA0) << 8) | (trail - 0x9F + 1 + 0xA0)
    cell = trail - 0x40 + 1 - (1 if trail > 0x7F else 0)
    return ((row + 0xA0) << 8) | (cell + 0xA0)


def format_values(values, width, per_line):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + ", ".join("0x%0*X" % (width, v) for v in chunk) + ",")
    return "\n".join(lines)


def paged_table(name, mapping):
    """Two-level table: a page index per high byte, a block of 256 values per used page."""
    pages = [0] * 256
    blocks = [[0] * 256]
    for page in range(256):
        block = [mapping.get((page << 8) | low, 0) for low in range(256)]
        if any(block):
            pages[page] = len(blocks)
            blocks.append(block)
    text = "const std::uint16_t %sPages[256] = {\n%s\n};\n\n" % (
        name, format_values(pages, 2, 16))
    text += "const std::uint16_t %sBlocks[%d][256] = {\n" % (name, len(blocks))
    for block in blocks:
        text += "  {\n%s\n  },\n" % format_values(block, 4, 12)
    return text + "};\n"


HEADER = ("// %s\n// Generated by tools/encoding/generate_tables.py: edit the generator, "
          "not this file.\n// clang-format off\n#include \"storage/encoding_tables.h\"\n\n"
          "namespace velmora::encoding_tables {\n\n")
FOOTER = "\n}  // namespace velmora::encoding_tables\n// clang-format on\n"


def write_source(name, purpose, body):
    with open(os.path.join(OUT_DIR, name), "w", encoding="utf-8") as out:
        out.write(HEADER % purpose + body + FOOTER)
    print("wrote", name)


def sjis_source(decode, encode):
    body = "const char16_t kSjisToUnicode[kSjisLeadCount][256] = {\n"
    for lead in SJIS_LEADS:
        row = [decode.get((lead << 8) | trail, 0) for trail in range(256)]
        body += "  {  // lead 0x%02X\n%s\n  },\n" % (lead, format_values(row, 4, 12))
    body += "};\n\n" + paged_table("kUnicodeToSjis", encode)
    return body


def jisx0212_source(decode, encode):
    body = "const char16_t kJisx0212ToUnicode[94][94] = {\n"
    for row in range(0x21, 0x7F):
        cells = [decode.get((row << 8) | cell, 0) for cell in range(0x21, 0x7F)]
        body += "  {  // row 0x%02X\n%s\n  },\n" % (row, format_values(cells, 4, 12))
    body += "};\n\n" + paged_table("kUnicodeToJisx0212", encode)
    return body


def weight_array(name, pairs):
    body = "const WeightEntry %s[kWeightCount] = {\n" % name
    for code, weight in sorted(pairs):
        body += "    {0x%04X, %d},\n" % (code, weight)
    return body + "};\n\n"


def weights_source(weights, sjis_encode):
    by_sjis = [(sjis_encode[u], w) for u, w in weights.items()]
    by_euc = [(0x8E00 | c if c < 0x100 else sjis_to_euc(c), w) for c, w in by_sjis]
    by_unicode = list(weights.items())
    return (weight_array("kWeightsBySjis", by_sjis) + weight_array("kWeightsByEucjp", by_euc)
            + weight_array("kWeightsByUnicode", by_unicode))


def generate_tables():
    sjis_decode = build_sjis_decode()
    sjis_encode = build_sjis_encode(sjis_decode)
    jisx0212_decode = build_jisx0212_decode()
    jisx0212_encode = build_jisx0212_encode(jisx0212_decode)
    weights = build_weights(sjis_encode)
    write_source("encoding_tables_sjis.cpp", "Code page 932 decoding and encoding tables.",
                 sjis_source(sjis_decode, sjis_encode))
    write_source("encoding_tables_jisx0212.cpp", "JIS X 0212 tables for EUC-JP 0x8F codes.",
                 jisx0212_source(jisx0212_decode, jisx0212_encode))
    write_source("encoding_tables_weights.cpp", "Character weights of the encoding detector.",
                 weights_source(weights, sjis_encode))


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "count":
        count_corpus()
    elif command == "tables":
        generate_tables()
    else:
        sys.exit("usage: generate_tables.py count|tables")


if __name__ == "__main__":
    main()
