#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes data/look-alikes.txt: the look-alikes that --subst=best-fit and //TRANSLIT write for a character the
target lacks, each code point's candidates in the order they are tried. The program takes the first candidate whose
every character the target holds, else '?'. The steps, in order:
  best-fit     the published Windows best-fit tables in data/ (bestfit125x.txt): where a page's WCTABLE sends a
               character to a byte that stands for another character, that character is a look-alike
  decomposed   the character's Unicode compatibility decomposition (NFKD) without its combining marks, from the
               Unicode Character Database of this Python (unicodedata)
  typographic  quotes, dashes, ellipsis, spaces, signs: TYPOGRAPHIC below
  cyrillic     a Cyrillic letter a page lacks, as the nearest letter of Russian: CYRILLIC below
  gost         GOST 7.79-2000 System B, the Latin transliteration of Cyrillic: GOST below
Usage: scripts/gen_look_alikes.py [DATA_DIR]   (run by hand when a step changes; the output is committed)"""

import glob
import os
import sys
import unicodedata

LONGEST = 4  # characters in a look-alike; the converter keeps room for this many bytes per character

TYPOGRAPHIC = {
    0x00A0: " ", 0x2002: " ", 0x2003: " ", 0x2004: " ", 0x2005: " ", 0x2006: " ", 0x2007: " ", 0x2008: " ",
    0x2009: " ", 0x200A: " ", 0x202F: " ", 0x205F: " ", 0x3000: " ",
    0x200B: "", 0x2060: "", 0xFEFF: "", 0x00AD: "",
    0x2018: "'", 0x2019: "'", 0x201A: ",", 0x201B: "'", 0x2032: "'", 0x02BC: "'",
    0x201C: '"', 0x201D: '"', 0x201E: ",,", 0x201F: '"', 0x2033: '"',
    0x00AB: "<<", 0x00BB: ">>", 0x2039: "<", 0x203A: ">",
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "--", 0x2015: "--", 0x2212: "-", 0x00AC: "-",
    0x2026: "...", 0x2022: "o", 0x00B7: ".", 0x2219: ".",
    0x2116: "No", 0x20AC: "EUR", 0x2122: "(TM)", 0x00A9: "(C)", 0x00AE: "(R)", 0x20BD: "RUB", 0x20B4: "UAH",
    0x00B1: "+-", 0x00D7: "x", 0x00F7: ":", 0x00B0: "o", 0x00A7: "S", 0x00B6: "P",
}

CYRILLIC = {
    "ґ": "г", "Ґ": "Г", "ї": "і", "Ї": "І", "є": "е", "Є": "Е", "ў": "у", "Ў": "У", "ё": "е", "Ё": "Е",
    "і": "i", "І": "I", "ј": "j", "Ј": "J", "ѕ": "s", "Ѕ": "S",
}

# GOST 7.79-2000, System B (with the letters of Ukrainian, Belarusian and Macedonian it names).
GOST = {
    "а": "a", "б": "b", "в": "v", "г": "g", "ґ": "g`", "д": "d", "ѓ": "g`", "е": "e", "ё": "yo", "є": "ye",
    "ж": "zh", "з": "z", "ѕ": "z`", "и": "i", "й": "j", "ј": "j", "і": "i", "ї": "yi", "к": "k", "ќ": "k`",
    "л": "l", "љ": "l`", "м": "m", "н": "n", "њ": "n`", "о": "o", "п": "p", "р": "r", "с": "s", "т": "t",
    "у": "u", "ў": "u`", "ф": "f", "х": "x", "ц": "cz", "ч": "ch", "џ": "dh", "ш": "sh", "щ": "shh",
    "ъ": "``", "ы": "y`", "ь": "`", "э": "e`", "ю": "yu", "я": "ya", "ѣ": "ye", "ѳ": "fh", "ѵ": "yh",
}
# A capital: the first Latin letter capital, as in running text ("Zh").
GOST.update({k.upper(): v[0].upper() + v[1:] for k, v in GOST.items() if k.upper() != k})


def best_fit(data_dir):
    """Look-alikes of the best-fit tables, the Cyrillic page's first."""
    files = sorted(glob.glob(os.path.join(data_dir, "bestfit*.txt")), key=lambda f: (not f.endswith("1251.txt"), f))
    found = {}
    for path in files:
        mb, wc, section = {}, {}, None
        for line in open(path, encoding="latin-1"):
            fields = line.split(";")[0].split()
            if not fields:
                continue
            if fields[0] in ("MBTABLE", "WCTABLE", "DBCSRANGE", "DBCSTABLE", "CPINFO", "CODEPAGE", "ENDCODEPAGE"):
                section = fields[0]
                continue
            if fields[0].startswith("0x") and len(fields) >= 2:
                a, b = int(fields[0], 16), int(fields[1], 16)
                (mb if section == "MBTABLE" else wc if section == "WCTABLE" else {})[a] = b
        for code, byte in wc.items():
            target = mb.get(byte)
            if target is None or target == code or target == 0x3F or code < 0x80:
                continue
            found.setdefault(code, [])
            if chr(target) not in found[code]:
                found[code].append(chr(target))
    return found


def decomposed(code):
    text = "".join(c for c in unicodedata.normalize("NFKD", chr(code)) if not unicodedata.combining(c))
    # Only look-alikes in the scripts and signs of the European pages: other scripts decompose into their own
    # characters (Hangul syllables into jamo, Arabic forms into letters), which no such page holds.
    if text == chr(code) or any(0x0590 <= ord(c) < 0x2000 or ord(c) >= 0x2C00 for c in text):
        return None
    return text


def main():
    data_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    candidates = {}

    def add(code, text, step):
        if text is None or len(text) > LONGEST or any(0xD800 <= ord(c) <= 0xDFFF for c in text):
            return
        row = candidates.setdefault(code, [])
        if all(t != text for t, _ in row):
            row.append((text, step))

    for code, looks in best_fit(data_dir).items():
        for text in looks:
            add(code, text, "best-fit")
    for code in range(0x80, 0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        add(code, decomposed(code), "decomposed")
    for code, text in TYPOGRAPHIC.items():
        add(code, text, "typographic")
    for letter, text in CYRILLIC.items():
        add(ord(letter), text, "cyrillic")
    for code in range(0x400, 0x530):
        base = decomposed(code)
        letter = chr(code) if base is None else base
        if letter in GOST:
            add(code, GOST[letter], "gost")
    for letter, text in GOST.items():
        add(ord(letter), text, "gost")

    out = [
        "# Look-alikes for characters a target lacks: code point, then a look-alike as code points (none: the",
        "# character is left out), then its step. A character's rows are tried in order; the first whose every",
        "# character the target holds wins, else '?'. Generated by scripts/gen_look_alikes.py; see data/README.md.",
        "# Unicode data: Python %s, Unicode %s." % (sys.version.split()[0], unicodedata.unidata_version),
    ]
    for code in sorted(candidates):
        for text, step in candidates[code]:
            out.append("%04X\t%s\t%s" % (code, " ".join("%04X" % ord(c) for c in text) or "-", step))
    with open(os.path.join(data_dir, "look-alikes.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
