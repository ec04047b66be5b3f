#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Builds the language model that kestrelon's encoding detector scores text with: data/detect/model.txt.

Text is read as a chain of symbols: each Cyrillic letter of Russian, Ukrainian and Belarusian is a symbol of its own,
case-folded (so ALL CAPS scores like any other text); everything else falls into a few classes (blanks, digits, Latin
letters, punctuation, typographic signs, box drawing, controls, ...). For each language the model holds the cost of
every symbol after every other, -ln P(symbol | previous symbol) - ln P(character | symbol) in 1/8 nat, learnt from the
training part of the corpus (scripts/detect_corpus.py); between symbols that are not Cyrillic letters the three
languages share one table, learnt from all three. What the training text holds too little of is set here: box
drawing (a small penalty laid out as frames are, one character over and over; a larger one run together any other
way, as text read with the wrong DOS or KOI8 page has it), controls (a large penalty) and Latin letters with marks
(as rarer Latin letters). Where a letter's case breaks the pattern of the letters before it (pРИВЕТ, ВСр, не Явл), the
extra cost is learnt from how seldom the training text does so. The cost of P(character | symbol) is the symbol's
average; a sign, blank or dash beyond ASCII that is rarer than that costs the difference on top, per character (see
character_costs below).

Deterministic: the same installed packages give the same file.
It also writes the model of text in other scripts beside it, foreign.txt (see foreign_model below), and the common
words that mojibake repair knows, words.txt (see common_words below).
Usage: scripts/gen_detect_model.py [--model-only | --foreign-only | --words-only] [OUTPUT]
       (default data/detect/model.txt; --model-only writes neither foreign.txt nor words.txt)
"""

import collections
import math
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import detect_corpus  # noqa: E402

SCALE = 8  # costs are in 1/SCALE nat: up to 32 nats in a byte
MAX_COST = 255


def _r(first, last):
    return [chr(c) for c in range(ord(first), ord(last) + 1)]


# (name, lower-case or caseless members, upper-case members). A code point in no list is "other".
_CYRILLIC_LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяєіїґў"
_SIGNS = "№§©®°±µ¶·•™€¤¦¬†‡‰√∙≈≤≥÷×²³¹½¼¾¢£¥ƒ∞≠∂∆∑∏π∫Ωº¡¿"
_FOREIGN = [c for c in _r("\u00c0", "\u024f") + _r("\u0370", "\u03ff") if c.isalpha() and c not in _SIGNS]
SYMBOLS = [
    ("space", list(" \t\n\v\f\r\u00a0\u2002\u2003\u2009\u200a\u202f"), []),
    ("digit", list("0123456789"), []),
    ("latin", _r("a", "z"), _r("A", "Z")),
    ("stop", list(".!?"), []),  # ends a sentence
    ("comma", list(",:;"), []),
    ("hyphen", list("-\u00ad\u2010\u2011"), []),
    ("apostrophe", list("'\u2019\u02bc"), []),
    ("ascii-sign", list("\"#$%&()*+/<=>@[\\]^_`{|}~"), []),
    ("quote", list("«»„“”‘‚‹›"), []),
    ("dash", list("–—‒―…"), []),
    ("sign", list(_SIGNS), []),
    ("box", _r("\u2500", "\u25a0"), []),
    # Escape (0x1B) is not among them: it begins the colour sequences of terminal logs, which are text.
    ("control", _r("\u0000", "\u0008") + _r("\u000e", "\u001a") + _r("\u001c", "\u001f") + _r("\u007f", "\u009f")
     + ["\ufffd"], []),
    ("foreign", [c for c in _FOREIGN if c.lower() == c], [c for c in _FOREIGN if c.lower() != c]),
    ("cyrillic-other", [c for c in _r("\u0400", "\u052f") if c.isalpha() and c.lower() == c
                        and c not in _CYRILLIC_LETTERS],
                       [c for c in _r("\u0400", "\u052f") if c.isalpha() and c.lower() != c
                        and c.lower() not in _CYRILLIC_LETTERS]),
    ("other", [], []),
] + [(c, [c], [c.upper()]) for c in _CYRILLIC_LETTERS]

SPACE, CONTROL, BOX, OTHER, LATIN, FOREIGN = (next(i for i, s in enumerate(SYMBOLS) if s[0] == n)
                                             for n in ("space", "control", "box", "other", "latin", "foreign"))
# Costs set by hand, in nats, for box drawing. A frame is mostly one character over and over (═════, ░░░░) with a
# corner or a bar here and there beside blanks; box drawing run together any other way, or inside a word, is text
# read with the wrong DOS or KOI8 page.
BOX_AFTER_BOX, BOX_REPEAT = 6.0, 0.3
BOX_ENTER = {"space": 7.0, "letter": 12.0, "other": 10.0}  # by what comes before
BOX_LEAVE = {"space": 2.0, "letter": 10.0, "other": 6.0}  # by what comes after
# What a character of a class costs beyond its class, in nats, where the training text cannot tell: a code point
# of 'other' is one of thousands. (The other classes learn it from the training text.)
FIXED_EMISSION = {"other": 8.0, "box": 0.0, "control": 0.0}
CONTROL_COST = 12.0
# What each language's reading pays up front, in nats: Belarusian text is the rarest of the three, and its model
# (from the least text) lets more misread text pass for it.
LANGUAGE_PRIOR = {"ru": 0.0, "uk": 0.5, "be": 1.0}
# Lower bounds for what the training text holds too little of to learn: letters of other alphabets and other signs.
FLOORS = {"other": 9.0, "cyrillic-other": 8.0, "foreign": 7.0}
# A Latin letter with a mark (Šegan, Müller) is a Latin letter that is this much rarer, in nats, wherever it stands:
# the training text holds too few to learn where they stand.
FOREIGN_RARITY = 3.0
# A Belarusian word list counts as this share of the Belarusian training text's transitions.
WORD_LIST_SHARE = 0.5
# A symbol's cost holds what telling its characters apart costs on average; a character beyond ASCII that is rarer
# than that among its symbol's characters costs the difference on top (a no-break space is a blank, but one that
# the training text hardly ever has), up to this many nats. Only the classes of signs and punctuation: a letter is a
# symbol of its own, and what 'other', 'foreign' and 'control' hold is priced by hand.
CHARACTER_COST_CAP = 6.0
CHARACTER_COST_SYMBOLS = ("space", "hyphen", "apostrophe", "quote", "dash", "sign")
# Box drawing that mixes single and double lines (╓ ╕ ╜ ╢ ╤ ╫) is seldom in frames, which keep to one kind of line,
# and is where KOI8-R puts Ukrainian letters of KOI8-U: it costs this much more than other box drawing, in nats.
BOX_MIXED_COST = 2.5

_SYMBOL_OF = {}
for _index, (_name, _lower, _upper) in enumerate(SYMBOLS):
    for _c in _lower + _upper:
        if _c in _SYMBOL_OF:
            raise SystemExit(f"{_c!r} (U+{ord(_c):04X}) is in two symbols")
        _SYMBOL_OF[_c] = _index
_UPPER = {c for _, _, upper in SYMBOLS for c in upper}
LETTERS = {i for i, (name, _, upper) in enumerate(SYMBOLS) if upper or name in ("cyrillic-other", "foreign")}
CYRILLIC = {i for i, (name, _, _) in enumerate(SYMBOLS) if name in _CYRILLIC_LETTERS}
_LOWER = {c for name, lower, upper in SYMBOLS if upper for c in lower}


def symbols_of(text):
    return [_SYMBOL_OF.get(c, OTHER) for c in text]


def count_transitions(lines, weight=1.0, counts=None):
    n = len(SYMBOLS)
    counts = counts or [[0.0] * n for _ in range(n)]
    for line in lines:
        prev = SPACE
        for s in symbols_of(line):
            counts[prev][s] += weight
            prev = s
        counts[prev][SPACE] += weight  # the line end
    return counts


SENTENCE_ENDS = set(SYMBOLS[next(i for i, s in enumerate(SYMBOLS) if s[0] == "stop")][1])
JOINERS = set(SYMBOLS[next(i for i, s in enumerate(SYMBOLS) if s[0] == "apostrophe")][1])


def case_rates(lines):
    """How often a letter's case breaks the pattern of the letters before it, in three places: inside a word, an
    upper-case letter right after a lower-case one (pРИВЕТ); inside a word, a lower-case letter right after two
    upper-case ones (ВСр); and an upper-case letter beginning a word when the word before, in the same sentence,
    ended in a lower-case letter (не Явл). An apostrophe does not end a word. Returns each as a share of the letters
    in the same place that could have broken the pattern."""
    happened, chances = [0, 0, 0], [0, 0, 0]
    for line in lines:
        in_word, before, last, last_of_word = False, "", "", ""
        for c in line:
            case = "U" if c in _UPPER else "l" if c in _LOWER else ""
            if case:
                if in_word and last == "l":
                    chances[0] += 1
                    happened[0] += case == "U"
                if in_word and before + last == "UU":
                    chances[1] += 1
                    happened[1] += case == "l"
                if not in_word and last_of_word == "l":
                    chances[2] += 1
                    happened[2] += case == "U"
                before, last = (last, case) if in_word else ("", case)
                in_word, last_of_word = True, case
            elif c not in JOINERS:
                in_word = False
                if c in SENTENCE_ENDS:
                    last_of_word = ""
    return [(h + 1) / (n + 2) for h, n in zip(happened, chances)]


def _kind(symbol):
    return "space" if symbol == SPACE else "letter" if symbol in LETTERS else "other"


def emission_costs(lines):
    """For each symbol, the cost of telling which of its characters it is: the entropy of its characters in the
    training text, case folded (a letter symbol is one letter, whatever its case)."""
    seen = collections.Counter(c.lower() for line in lines for c in line)
    costs = []
    for name, lower, upper in SYMBOLS:
        if name in FIXED_EMISSION:
            costs.append(FIXED_EMISSION[name])
            continue
        members = {c.lower() for c in lower + upper}
        counts = [seen[c] + 0.5 for c in members]
        total = sum(counts)
        costs.append(-sum(n / total * math.log(n / total) for n in counts))
    return costs


def _mixes_lines(c):
    name = unicodedata.name(c, "")
    return "SINGLE" in name and "DOUBLE" in name


def character_costs(lines, emission):
    """What each character beyond ASCII costs on top of its symbol: for the classes of CHARACTER_COST_SYMBOLS, how
    much rarer it is among its symbol's characters in the training text than the symbol's average; for box drawing,
    BOX_MIXED_COST where it mixes single and double lines. Returns {cost: [characters]} of the non-zero costs."""
    seen = collections.Counter(c for line in lines for c in line)
    costs = collections.defaultdict(list)
    for index, (name, lower, upper) in enumerate(SYMBOLS):
        if name == "box":
            for c in lower:
                if _mixes_lines(c):
                    costs[quantise(BOX_MIXED_COST)].append(c)
            continue
        if name not in CHARACTER_COST_SYMBOLS:
            continue
        members = lower + upper
        total = sum(seen[c] + 0.5 for c in members)
        for c in members:
            if ord(c) < 0x80:
                continue
            own = -math.log((seen[c] + 0.5) / total)
            cost = quantise(min(CHARACTER_COST_CAP, own - emission[index]))
            if cost > 0:
                costs[cost].append(c)
    return costs


def costs_of(counts, emission, scale=1.0):
    """-ln P(b | a), Witten-Bell: a's own followers, backed off to how often each symbol occurs at all; plus the cost
    of b's character within its symbol. Counts are multiplied by scale first."""
    n = len(SYMBOLS)
    counts = [[c * scale for c in row] for row in counts]
    total = sum(map(sum, counts))
    unigram = [(sum(counts[a][b] for a in range(n)) + 0.5) / (total + 0.5 * n) for b in range(n)]
    costs = []
    for a in range(n):
        seen = sum(counts[a])
        kinds = sum(1 for c in counts[a] if c > 0) or 1
        row = []
        for b in range(n):
            p = (counts[a][b] + kinds * unigram[b]) / (seen + kinds)
            cost = -math.log(p)
            cost = max(cost, FLOORS.get(SYMBOLS[b][0], 0.0))
            if a == BOX:
                cost = BOX_AFTER_BOX if b == BOX else BOX_LEAVE[_kind(b)]
            elif b == BOX:
                cost = BOX_ENTER[_kind(a)]
            if b == CONTROL:
                cost = CONTROL_COST
            row.append(cost + emission[b])
        costs.append(row)
    return costs


def quantise(cost):
    return min(MAX_COST, max(0, round(cost * SCALE)))


def _code_points(chars):
    """Sorted code points as ranges: 0041-005A 0061."""
    points = sorted(ord(c) for c in chars)
    parts, i = [], 0
    while i < len(points):
        j = i
        while j + 1 < len(points) and points[j + 1] == points[j] + 1:
            j += 1
        parts.append(f"{points[i]:04X}" if i == j else f"{points[i]:04X}-{points[j]:04X}")
        i = j + 1
    return " ".join(parts)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    output = arguments[0] if arguments else os.path.join(root, "data", "detect", "model.txt")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    if "--model-only" not in sys.argv:
        with open(os.path.join(os.path.dirname(output), "words.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(common_words()) + "\n")
    if "--words-only" in sys.argv:
        return
    out = []
    out.append("# Kestrelon's model of Russian, Ukrainian and Belarusian text, for telling encodings apart.")
    out.append("# Made by scripts/gen_detect_model.py from the training part of scripts/detect_corpus.py; do not edit.")
    out.append("#")
    out.append("# symbol NAME CODE POINTS [upper CODE POINTS]   one symbol a line, numbered from 0 in file order; a")
    out.append("#   letter lists its lower-case forms, then its upper-case ones. A code point in no symbol is 'other'.")
    out.append("# case-flip COST     cost of an upper-case letter right after a lower-case one (pРИВЕТ)")
    out.append("# caps-break COST    cost of a lower-case letter right after two upper-case ones (ВСр)")
    out.append("# word-capital COST  cost of a capital beginning a word after a word in lower case (не Явл)")
    out.append("# box-repeat COST    cost of box drawing right after the same character, in place of box after box")
    out.append("# character COST CODE POINTS  what each of these characters costs on top of its symbol, in 1/8 nat")
    out.append("# language NAME CHARACTERS PRIOR: the model of one language, learnt from CHARACTERS of training text,")
    out.append("#   whose readings pay PRIOR up front; then one line per previous symbol: the cost of each next symbol,")
    out.append(f"#   two hex digits each, in 1/{SCALE} nat (-ln P(next | previous) * {SCALE}, at most {MAX_COST}).")
    out.append("kestrelon-detect-model 1")
    out.append(f"scale {SCALE}")
    for name, lower, upper in SYMBOLS:
        line = f"symbol {name}"
        if lower:
            line += f" {_code_points(lower)}"
        if upper:
            line += f" upper {_code_points(upper)}"
        out.append(line)
    rates, learnt = [], []
    for lang in detect_corpus.LANGS:
        parts = detect_corpus.split(lang)
        train, words = parts.train, parts.words
        counts = count_transitions(train)
        characters = sum(len(line) + 1 for line in train)
        if words:
            word_transitions = sum(len(w) + 1 for w in words)
            counts = count_transitions(words, WORD_LIST_SHARE * characters / word_transitions, counts)
        rates.append(case_rates(train))
        learnt.append((lang, characters, counts, train))
        print(f"{lang}: {len(train)} paragraphs, {characters} characters, {len(words)} words", file=sys.stderr)
    # Between symbols that are not Cyrillic letters (code, numbers, Latin words, punctuation) every language costs
    # the same, learnt from the three together, each weighed alike: which language a text is in is for its Cyrillic
    # letters to tell, not for the Latin and code around them.
    n = len(SYMBOLS)
    pooled = [[0.0] * n for _ in range(n)]
    for _, _, counts, _ in learnt:
        total = sum(map(sum, counts))
        for a in range(n):
            for b in range(n):
                pooled[a][b] += counts[a][b] / total
    emission = emission_costs([line for *_, train in learnt for line in train])
    shared = costs_of(pooled, emission, len(learnt) * 1e6)
    tables = []
    for lang, characters, counts, train in learnt:
        costs = costs_of(counts, emission_costs(train))
        for a in range(n):
            for b in range(n):
                if a not in CYRILLIC and b not in CYRILLIC:
                    costs[a][b] = shared[a][b]
        for a in range(n):
            as_latin = costs[a][LATIN] - emission[LATIN] + FOREIGN_RARITY + emission[FOREIGN]
            costs[a][FOREIGN] = min(costs[a][FOREIGN], as_latin)
        costs[FOREIGN] = list(costs[LATIN])
        tables.append((lang, characters, costs))
    for k, name in enumerate(("case-flip", "caps-break", "word-capital")):
        out.append(f"{name} {quantise(-math.log(max(r[k] for r in rates)))}")
    out.append(f"box-repeat {quantise(BOX_REPEAT)}")
    extra = character_costs([line for *_, train in learnt for line in train], emission)
    for cost in sorted(extra):
        out.append(f"character {cost} {_code_points(extra[cost])}")
    for lang, characters, costs in tables:
        out.append(f"language {lang} {characters} {quantise(LANGUAGE_PRIOR[lang])}")
        for a, row in enumerate(costs):
            out.append("".join(f"{quantise(c):02x}" for c in row) + f"  # {SYMBOLS[a][0]}")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    if "--foreign-only" not in sys.argv:
        with open(output, "w", encoding="utf-8") as f:
            f.write("\n".join(out) + "\n")
    if "--model-only" not in sys.argv:
        with open(os.path.join(os.path.dirname(output), "foreign.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(foreign_model()) + "\n")


# ---- the model of text in other scripts: data/detect/foreign.txt ---------------------------------------------------

# The classes every language of the foreign model shares: everything that is not one of its letters.
FOREIGN_CLASSES = [name for name, _, _ in SYMBOLS[:SYMBOLS.index(next(s for s in SYMBOLS if s[0] == "other"))]
                   if name not in ("latin", "foreign", "cyrillic-other")] + ["cyrillic", "alien", "other"]
# The most symbols a language of the foreign model has (its letters after the classes).
FOREIGN_SYMBOLS = 64
# Costs set by hand, in nats, where the training text cannot tell: a letter of another alphabet or language, a
# Cyrillic letter (one of 33), any other character (one of thousands).
FOREIGN_EMISSION = {"alien": 6.0, "cyrillic": 3.5, "other": 8.0, "box": 0.0, "control": 0.0}
# What a reading as a language in another script pays up front, in nats: the program's users mostly hold Cyrillic
# text.
FOREIGN_PRIOR = 2.0
# The multi-byte encodings of East Asian text: the codec that writes the training text, the language, and the
# catalogues it comes from.
CJK_FORMS = [("shift_jis", "cp932", "ja", "ja"), ("euc-jp", "euc_jp", "ja", "ja"), ("gb18030", "gb18030", "zh", "zh_CN"),
             ("big5", "big5", "zh", "zh_TW"), ("euc-kr", "euc_kr", "ko", "ko")]
CJK_CODES = 1500  # the commonest characters of each form get a cost of their own; the rest share one
# Pages of other scripts that the program does not convert but the detector reads, so that text in them is told for
# what it is rather than taken for the likeliest Cyrillic page: Python's codecs (from the published tables) give them.
DETECTOR_PAGES = [("windows-1255", "cp1255"), ("windows-1256", "cp1256")]


def _fold(c):
    if c == "\u0130":  # Turkish capital I with a dot
        return "i"
    lower = c.lower()
    return lower if len(lower) == 1 else c


def _foreign_class_of():
    of = {}
    for name, lower, upper in SYMBOLS:
        if name in FOREIGN_CLASSES:
            for c in lower + upper:
                of[c] = name
    return of


def foreign_model():
    """The lines of data/detect/foreign.txt."""
    class_of = _foreign_class_of()
    out = ["# Kestrelon's model of text in other scripts (Latin, Greek, Hebrew and Arabic alphabets, and the",
           "# multi-byte East Asian encodings), for telling them from Cyrillic text. Made by scripts/gen_detect_model.py;",
           "# do not edit.",
           "#",
           "# class NAME CODE POINTS   the classes of characters that are no language's letters, numbered from 0;",
           "#   'cyrillic' is every Cyrillic letter, 'alien' a Latin or Greek letter the language does not use, 'other'",
           "#   everything else.",
           "# language NAME PRIOR CHARACTERS, then 'home' and the letters beyond ASCII a page must have to be the",
           "#   language's page, then 'letters' and the language's letters (lower-case code point, then",
           "#   its upper-case ones after '/'), numbered after the classes; then 'case' and what a letter beyond",
           "#   ASCII costs by its case right after a letter: upper after upper, lower after upper, upper after lower,",
           "#   lower after lower (the likelier case after each costs nothing); then one line per previous symbol:",
           f"#   the cost of each next symbol, two hex digits each, in 1/{SCALE} nat.",
           "# page NAME CODE POINTS  a page the detector reads besides the program's own: bytes 0x80 to 0xFF, FFFD for",
           "#   a byte it leaves undefined",
           "# multibyte FORM LANGUAGE ASCII FLOOR PRIOR, then lines of CODE:COST: the cost of an ASCII byte, of each",
           "#   common two-byte character (its bytes in hex) and of any other character the form can hold; what",
           "#   the form's readings pay up front.",
           "kestrelon-detect-foreign 2", f"scale {SCALE}"]
    classes = {name: [] for name in FOREIGN_CLASSES}
    for c, name in class_of.items():
        classes[name].append(c)
    classes["cyrillic"] = [chr(c) for c in range(0x400, 0x530) if chr(c).isalpha()]
    for name in FOREIGN_CLASSES:
        if name in ("alien", "other"):
            out.append(f"class {name}")
        else:
            out.append(f"class {name} {_code_points(classes[name])}")
    alphabetic = [chr(c) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)) + list(range(0xC0, 0x250))
                  + list(range(0x370, 0x400)) + list(range(0x5D0, 0x5F0)) + list(range(0x620, 0x6D4))
                  if chr(c).isalpha()]
    for lang in detect_corpus.FOREIGN_LANGS:
        train = detect_corpus.foreign_split(lang).train
        letters = collections.Counter(_fold(c) for line in train for c in line if c in alphabetic)
        own = [c for c, _ in sorted(letters.items(), key=lambda kv: (-kv[1], kv[0]))][:FOREIGN_SYMBOLS
                                                                                          - len(FOREIGN_CLASSES)]
        own.sort()
        names = FOREIGN_CLASSES + own
        index = {name: i for i, name in enumerate(names)}

        def symbol(c):
            if c in alphabetic:
                f = _fold(c)
                return index[f] if f in index else index["alien"]
            if "\u0400" <= c <= "\u052f" and c.isalpha():
                return index["cyrillic"]
            return index[class_of.get(c, "other")]

        n = len(names)
        counts = [[0.0] * n for _ in range(n)]
        seen = collections.Counter()
        characters = 0
        for line in train:
            prev = 0
            for c in line:
                s = symbol(c)
                counts[prev][s] += 1
                seen[c if s >= len(FOREIGN_CLASSES) else c] += 1
                prev = s
            counts[prev][0] += 1
            characters += len(line) + 1
        emission = []
        for k, name in enumerate(names):
            if k >= len(FOREIGN_CLASSES):
                emission.append(0.0)
            elif name in FOREIGN_EMISSION:
                emission.append(FOREIGN_EMISSION[name])
            else:
                members = [seen[c] + 0.5 for c in classes[name]]
                total = sum(members)
                emission.append(-sum(m / total * math.log(m / total) for m in members))
        total = sum(map(sum, counts))
        unigram = [(sum(counts[a][b] for a in range(n)) + 0.5) / (total + 0.5 * n) for b in range(n)]
        out.append(f"language {lang} {quantise(FOREIGN_PRIOR)} {characters}")
        # Its own letters beyond ASCII (a thousandth of its letters or more): a page that lacks one is not the
        # language's page.
        total_letters = sum(letters.values())
        home = sorted(c for c in own if ord(c) >= 0x80 and letters[c] * 1000 >= total_letters)
        out.append("home " + " ".join(f"{ord(c):04X}" for c in home))
        out.append("letters " + " ".join(f"{ord(c):04X}" + "".join(f"/{ord(u):04X}" for u in sorted(
            {u for u in alphabetic if u != c and _fold(u) == c})) for c in own))
        out.append("case " + " ".join(str(quantise(c)) for c in _case_costs(train, alphabetic)))
        for a in range(n):
            row_seen = sum(counts[a])
            kinds = sum(1 for c in counts[a] if c > 0) or 1
            row = []
            for b in range(n):
                p = (counts[a][b] + kinds * unigram[b]) / (row_seen + kinds)
                cost = -math.log(p)
                if names[b] == "alien":
                    cost = max(cost, FLOORS["foreign"])
                if names[b] == "other":
                    cost = max(cost, FLOORS["other"])
                if names[b] == "box":
                    cost = BOX_AFTER_BOX if names[a] == "box" else BOX_ENTER[_kind_named(names[a])]
                elif names[a] == "box":
                    cost = BOX_LEAVE[_kind_named(names[b])]
                if names[b] == "control":
                    cost = CONTROL_COST
                row.append(quantise(cost + emission[b]))
            out.append("".join(f"{c:02x}" for c in row) + f"  # {names[a]}")
        print(f"foreign {lang}: {len(train)} paragraphs, {characters} characters, {len(own)} letters", file=sys.stderr)
    for name, codec in DETECTOR_PAGES:
        upper = bytes(range(0x80, 0x100)).decode(codec, errors="replace")
        out.append(f"page {name} " + " ".join(f"{ord(c):04X}" for c in upper))
    for form, codec, lang, source in CJK_FORMS:
        train = detect_corpus.foreign_split(source).train
        ascii_count, codes = 0, collections.Counter()
        for line in train:
            for c in line + "\n":
                try:
                    b = c.encode(codec)
                except UnicodeEncodeError:
                    continue
                if len(b) == 2:
                    codes[b.hex()] += 1
                else:
                    ascii_count += 1
        total = ascii_count + sum(codes.values())
        common = sorted(codes.items(), key=lambda kv: (-kv[1], kv[0]))[:CJK_CODES]
        rest = sum(codes.values()) - sum(n for _, n in common)
        # The others share what the common ones leave, over some 7000 characters a text may hold.
        floor = -math.log((rest + 1) / total / 7000)
        ascii_cost = -math.log(ascii_count / total) + 3.0  # and which ASCII character: about 3 nats
        out.append(f"multibyte {form} {lang} {quantise(ascii_cost)} {quantise(floor)} {quantise(FOREIGN_PRIOR)}")
        row = []
        for code, count in sorted(common):
            row.append(f"{code}:{quantise(-math.log(count / total)):02x}")
            if len(row) == 16:
                out.append(" ".join(row))
                row = []
        if row:
            out.append(" ".join(row))
        print(f"multibyte {form}: {total} characters", file=sys.stderr)
    return out


def _case_costs(train, alphabetic):
    """What the case of a letter beyond ASCII costs right after a letter, by the case of both: upper after upper,
    lower after upper, upper after lower, lower after lower; the likelier case after each costs nothing. The
    case-folded letter pairs take every case as free, so a text in the language ALL CAPS, or a text in lower case
    read in another alphabet's capitals, would cost what the language's usual text does."""
    counts = {"U": collections.Counter(), "L": collections.Counter()}
    for line in train:
        prev = None
        for c in line:
            case = ("U" if _fold(c) != c else "L") if c in alphabetic else None
            if case and prev and ord(c) >= 0x80:
                counts[prev][case] += 1
            prev = case
    costs = []
    for prev in "UL":
        p = {case: (counts[prev][case] + 1) / (sum(counts[prev].values()) + 2) for case in "UL"}
        costs += [math.log(max(p.values()) / p[case]) for case in "UL"]
    return costs


def _kind_named(name):
    return "space" if name == "space" else "letter" if len(name) == 1 or name in ("alien", "cyrillic") else "other"


# ---- the common words of the three languages: data/detect/words.txt -------------------------------------------------

# A word is common when the training text of its language has it at least this often, in lower case; at most this
# many of each language, the commonest first.
COMMON_WORD_COUNT = 3
COMMON_WORDS = 8000
_WORD_LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяіїєґў"


def _words_of(line):
    word = []
    for c in line.lower().replace("\u2019", "'") + " ":
        if c in _WORD_LETTERS or (c == "'" and word):
            word.append(c)
            continue
        if word:
            yield "".join(word).rstrip("'")
        word = []


def common_words():
    """The lines of data/detect/words.txt: the common words of Russian, Ukrainian and Belarusian training text (two
    letters or more, lower case), one a line, in the order of their UTF-8 bytes."""
    out = ["# The common words of Russian, Ukrainian and Belarusian text, in lower case, for mojibake repair.",
           "# Made by scripts/gen_detect_model.py from the training part of scripts/detect_corpus.py; do not edit.",
           f"# A word is here when its language's training text has it {COMMON_WORD_COUNT} times or more (at most "
           f"{COMMON_WORDS} a language, the commonest).",
           "# One word a line, in the order of their UTF-8 bytes."]
    words = set()
    for lang in detect_corpus.LANGS:
        counts = collections.Counter(w for line in detect_corpus.split(lang).train for w in _words_of(line))
        common = sorted(counts.items(), key=lambda item: (-item[1], item[0]))[:COMMON_WORDS]
        words.update(w for w, n in common if n >= COMMON_WORD_COUNT and len(w) >= 2)
    return out + sorted(words, key=lambda w: w.encode("utf-8"))


if __name__ == "__main__":
    main()
