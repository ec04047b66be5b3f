#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How often kestrelon's encoding detector is right, beside uchardet, enca, Python's chardet and charset-normalizer,
on the same samples.

The samples come from the evaluation part of the corpus (scripts/detect_corpus.py: Debian documentation and message
catalogues, never seen by the model): 8, 16, 32, 64, 256 and 4096 bytes of Russian, Ukrainian and Belarusian text,
in three styles (as written, ALL CAPS, and code with comments in the language), in every encoding that can hold the
language, and plain ASCII. A sample as written or in capitals is at least half Cyrillic letters (of what is not
blank); a sample of code holds at least three Cyrillic letters. A sample is right when the encoding a detector names
decodes it to exactly its text (Python's codecs decode; a leading byte-order mark is not part of the text); so where
two encodings give the same text, either is right. enca is told the language (-L ru, -L uk, -L be).

Then mojibake repair (kestrelon_repair_samples): texts of the same parts and styles, sized in characters, damaged
by Python's codecs with each wrong reading and chain that repair undoes (a byte a code page leaves undefined read as
the C1 control of its number, as Windows does, or lost, or made U+FFFD; Latin-1 as Windows-1252), and left
undamaged; and undamaged text in other scripts (the languages below). A text is right when repair gives back exactly
the text before the damage; an undamaged one, when repair leaves it as it is. Damage of kinds repair does not undo is measured too: it must come out as it went in (or as the
text before the damage); anything else counts as made worse.

Then text in other scripts (--only foreign): windows of 16 to 4096 bytes of German, French, Spanish, Italian, Polish,
Czech, Turkish, Lithuanian, Greek, Hebrew and Arabic in their single-byte pages and UTF-8, English in UTF-16, Japanese, Chinese and
Korean in their multi-byte encodings (the evaluation part of the message catalogues, scripts/detect_corpus.py): how
often each detector names a Cyrillic page for them, and how often it names an encoding that decodes them exactly
(ours, uchardet and enca; enca is told the language where it knows it, "none" elsewhere).

With --only calibration: whether our confidence means what it says, on both kinds of samples.

Usage: bench/detect/accuracy.py [--count N] [--peer-count N] [--tools ours,uchardet,enca,chardet,charset-normalizer]
                                [--csv FILE] [--program PATH] [--only detect|repair|foreign|calibration]
                                [--repair-count N]
                                [--foreign-count N]
                                [--step-cost NATS] [--part evaluation|training] [--show-wrong N]
Installs what it needs first (scripts/deps --corpus), and builds kestrelon_detect_samples and
kestrelon_repair_samples (release preset) when they are missing. The samples are made in a temporary folder and removed at the end. With the defaults it takes about ten
minutes on a quiet machine, most of it charset-normalizer's.
"""

import argparse
import codecs
import collections
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import detect_corpus  # noqa: E402

SIZES = (8, 16, 32, 64, 256, 4096)
STYLES = ("mixed", "caps", "code")
# label: (Python codec, byte-order mark written before the text)
ENCODINGS = {
    "utf-8": ("utf-8", b""),
    "utf-16le": ("utf-16-le", b""),
    "utf-16be": ("utf-16-be", b""),
    "utf-16le+bom": ("utf-16-le", codecs.BOM_UTF16_LE),
    "utf-16be+bom": ("utf-16-be", codecs.BOM_UTF16_BE),
    "windows-1251": ("cp1251", b""),
    "koi8-r": ("koi8_r", b""),
    "koi8-u": ("koi8_u", b""),
    "ibm866": ("cp866", b""),
    "cp1125": ("cp1125", b""),
    "iso-8859-5": ("iso8859_5", b""),
    "mac-cyrillic": ("mac_cyrillic", b""),
}
_UNICODE = ["utf-8", "utf-16le", "utf-16be", "utf-16le+bom", "utf-16be+bom"]
LANG_ENCODINGS = {
    "ru": _UNICODE + ["windows-1251", "koi8-r", "koi8-u", "ibm866", "iso-8859-5", "mac-cyrillic"],
    "uk": _UNICODE + ["windows-1251", "koi8-u", "cp1125", "iso-8859-5", "mac-cyrillic"],
    "be": _UNICODE + ["windows-1251", "iso-8859-5", "mac-cyrillic"],
}
TOOLS = ("ours", "uchardet", "enca", "chardet", "charset-normalizer")
COMMENTS = ("# {}", "// {}", "/* {} */", "-- {}", "; {}", "<!-- {} -->", "    {}  // {}")
# Names detectors give that Python spells otherwise. UTF-16 without a byte order follows the byte-order mark, or is
# big-endian without one, as iconv has it.
ALIASES = {"x-mac-cyrillic": "mac_cyrillic", "mac-cyrillic": "mac_cyrillic", "maccyrillic": "mac_cyrillic",
           "utf-16": "utf-16", "utf16": "utf-16", "ucs-2": "utf-16", "ucs-2le": "utf-16-le", "ucs-2be": "utf-16-be",
           "utf-8-sig": "utf-8-sig", "ascii": "ascii", "us-ascii": "ascii", "cp1125": "cp1125", "ibm1125": "cp1125",
           "ruscii": "cp1125"}

Sample = collections.namedtuple("Sample", "lang style encoding size text data")


def _is_cyrillic_letter(c):
    return "\u0400" <= c <= "\u04ff" and c.isalpha()


def _fits(style, text):
    cyrillic = sum(map(_is_cyrillic_letter, text))
    if style == "ascii":
        return text.isascii() and text.strip() != ""
    if style == "code":
        return cyrillic >= 3 and any(c.isascii() and not c.isspace() for c in text)
    printed = sum(not c.isspace() for c in text)
    return cyrillic >= 1 and 2 * cyrillic >= printed


def _encode(text, encoding):
    codec, bom = ENCODINGS.get(encoding, (encoding, b""))  # else a Python codec: "ascii", "utf-32-le"
    return bom + text.encode(codec)


def _window(stream, start, size, style, encoding):
    """The longest text from start whose encoding fits in size bytes, or None if the encoding cannot hold it."""
    text = stream[start:start + size]
    if style == "caps":
        text = text.upper()
    try:
        if len(_encode(text, encoding)) <= size:
            return text if len(_encode(text, encoding)) >= size - 3 else None
        low, high = 0, len(text)  # low fits, high does not
        while high - low > 1:
            mid = (low + high) // 2
            if len(_encode(text[:mid], encoding)) <= size:
                low = mid
            else:
                high = mid
        return text[:low]
    except UnicodeEncodeError:
        return None


def _code_stream(lines, code, rng):
    """A made-up source file: lines of code from the manuals, and comments in the language among them."""
    comments = [line for line in lines if 12 <= len(line) <= 90 and _fits("mixed", line)]
    out = []
    for _ in range(3000):
        for _ in range(rng.randint(1, 3)):
            out.append(rng.choice(code))
        form = rng.choice(COMMENTS)
        out.append(form.format(rng.choice(code).strip(), rng.choice(comments)) if form.count("{}") == 2
                   else form.format(rng.choice(comments)))
    return "\n".join(out)


def _style_streams(part):
    """The corpus split by language, its code lines, and per language the text of every style from `part`."""
    parts = {lang: detect_corpus.split(lang) for lang in detect_corpus.LANGS}
    code = sorted({line for p in parts.values() for line in p.code})
    streams = {}
    for lang, p in parts.items():
        lines = p.evaluation if part == "evaluation" else p.train
        rng = random.Random(zlib.crc32(lang.encode()))
        streams[lang] = {"mixed": "\n".join(lines), "code": _code_stream(lines, code, rng)}
        streams[lang]["caps"] = streams[lang]["mixed"]
    return parts, code, streams


def make_samples(count, part):
    parts, code, by_lang = _style_streams(part)
    samples = []
    for lang, streams in by_lang.items():
        for style in STYLES:
            for encoding in LANG_ENCODINGS[lang]:
                for size in SIZES:
                    samples += _cell(lang, style, encoding, size, streams[style], count)
    ascii_lines = [line for p in parts.values() for line in p.evaluation if line.isascii() and len(line) >= 20] + code
    for size in SIZES:
        samples += _cell("en", "ascii", "ascii", size, "\n".join(ascii_lines), count)
    return samples


_word_starts = {}


def _cell(lang, style, encoding, size, stream, count):
    rng = random.Random(zlib.crc32(f"{lang}/{style}/{encoding}/{size}".encode()))
    if stream not in _word_starts:
        _word_starts[stream] = [i for i in range(1, len(stream) - 1) if stream[i - 1].isspace()
                                and not stream[i].isspace()]
    starts = _word_starts[stream]
    found, seen = [], set()
    for _ in range(count * 60):
        if len(found) == count:
            break
        text = _window(stream, rng.choice(starts), size, style, encoding)
        if text is None or text in seen or not _fits(style, text):
            continue
        seen.add(text)
        found.append(Sample(lang, style, encoding, size, text, _encode(text, encoding)))
    if len(found) < count:
        print(f"accuracy: only {len(found)} samples for {lang} {style} {encoding} {size}", file=sys.stderr)
    return found


def decodes_right(sample, name):
    if not name:
        return False
    key = name.strip().lower()
    codec = ALIASES.get(key)
    if codec is None:
        try:
            codec = codecs.lookup(key).name
        except LookupError:
            return False
    if codec == "utf-16" and not sample.data.startswith((codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE)):
        codec = "utf-16-be"
    try:
        text = sample.data.decode(codec)
    except (UnicodeDecodeError, LookupError):
        return False
    return text.removeprefix("\ufeff") == sample.text


# ---- the detectors ---------------------------------------------------------------------------------------------

def run_sample_program(program, payloads, workdir, extra=()):
    """Runs one of our sample runners (built with the release preset when missing) over the payloads; its lines."""
    if not os.path.exists(program):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", os.path.basename(program)], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)
    path = os.path.join(workdir, "samples.bin")
    with open(path, "wb") as f:
        for data in payloads:
            f.write(len(data).to_bytes(4, "little") + data)
    return subprocess.run([program, path, *extra], check=True, capture_output=True, text=True).stdout.splitlines()


def run_ours(samples, program, workdir):
    return [line.split("\t")[0] for line in run_sample_program(program, (s.data for s in samples), workdir)]


def _run_per_file(command, samples, workdir, batch=500):
    """Runs a command-line detector over the samples as files, many at a time; 'NAME: ENCODING' lines back."""
    folder = os.path.join(workdir, "files")
    os.makedirs(folder, exist_ok=True)
    names = []
    for i, s in enumerate(samples):
        with open(os.path.join(folder, str(i)), "wb") as f:
            f.write(s.data)
    for start in range(0, len(samples), batch):
        files = [str(i) for i in range(start, min(start + batch, len(samples)))]
        result = subprocess.run(command(samples[start]) + files, cwd=folder, capture_output=True, text=True)
        answers = dict(line.split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
        names += [answers.get(f, "").strip() for f in files]
    shutil.rmtree(folder)
    return names


def run_uchardet(samples, workdir):
    return _run_per_file(lambda s: ["uchardet"], samples, workdir)


ENCA_LANGUAGES = {"ru", "uk", "be", "pl", "cs", "lt", "zh"}


def run_enca(samples, workdir):
    names = []
    for lang in sorted({s.lang for s in samples}):
        group = [s for s in samples if s.lang == lang]
        # enca knows a few languages only; text in others is "none" (multi-byte encodings only).
        language = "ru" if lang == "en" and group[0].style != "foreign" else lang if lang in ENCA_LANGUAGES else "none"
        names.append(dict(zip(map(id, group), _run_per_file(lambda s: ["enca", "-L", language, "-i"], group, workdir))))
    answers = {k: v for d in names for k, v in d.items()}
    return [answers[id(s)] for s in samples]


def run_chardet(samples, workdir):
    import chardet
    return [chardet.detect(s.data)["encoding"] or "" for s in samples]


def run_charset_normalizer(samples, workdir):
    import charset_normalizer
    out = []
    for s in samples:
        best = charset_normalizer.from_bytes(s.data).best()
        out.append(best.encoding if best else "")
    return out


RUNNERS = {"uchardet": run_uchardet, "enca": run_enca, "chardet": run_chardet,
           "charset-normalizer": run_charset_normalizer}


# ---- the report ------------------------------------------------------------------------------------------------

def _percent(right, total):
    return f"{100.0 * right / total:5.1f}" if total else "    -"


def _rate(count, total):
    """A small percentage, to the hundredth (the goals for text in other scripts are a fifth of a percent)."""
    return f"{100.0 * count / total:5.2f}" if total else "    -"


def report(samples, answers, tools, peer_count, csv_path):
    cells = collections.defaultdict(lambda: [0, 0])  # (tool, lang, style, encoding, size) -> [right, total]
    per_cell_index = collections.Counter()
    for i, s in enumerate(samples):
        key = (s.lang, s.style, s.encoding, s.size)
        per_cell_index[key] += 1
        for tool in tools:
            if tool != "ours" and per_cell_index[key] > peer_count:
                continue
            cell = cells[(tool,) + key]
            cell[0] += decodes_right(s, answers[tool][i])
            cell[1] += 1

    def total(tool, **where):
        right = count = 0
        for (t, lang, style, encoding, size), (r, c) in cells.items():
            if t == tool and all({"lang": lang, "style": style, "encoding": encoding, "size": size}[k] == v
                                 for k, v in where.items()):
                right, count = right + r, count + c
        return right, count

    print(f"Samples: {len(samples)} ({max(per_cell_index.values())} a cell for ours, {peer_count} for the others); "
          "percent decoded to exactly the right text.\n")
    for style in STYLES + ("ascii",):
        print(f"## {style}: all languages and encodings\n")
        print("| bytes | " + " | ".join(tools) + " |")
        print("|---:|" + "---:|" * len(tools))
        for size in SIZES:
            print(f"| {size} | " + " | ".join(_percent(*total(t, style=style, size=size)) for t in tools) + " |")
        print()
    single_byte = [e for e in ENCODINGS if not e.startswith("utf")]
    for style in STYLES:
        print(f"## {style}: the single-byte code pages only\n")
        print("| bytes | " + " | ".join(tools) + " |")
        print("|---:|" + "---:|" * len(tools))
        for size in SIZES:
            sums = [[sum(x) for x in zip(*(total(t, style=style, size=size, encoding=e) for e in single_byte))]
                    for t in tools]
            print(f"| {size} | " + " | ".join(_percent(*s) for s in sums) + " |")
        print()
    for tool in tools:
        print(f"## {tool}: by encoding (all languages), per style and size\n")
        print("| encoding | style | " + " | ".join(map(str, SIZES)) + " |")
        print("|---|---|" + "---:|" * len(SIZES))
        for encoding in list(ENCODINGS) + ["ascii"]:
            for style in STYLES + ("ascii",):
                if total(tool, style=style, encoding=encoding)[1]:
                    print(f"| {encoding} | {style} | " + " | ".join(
                        _percent(*total(tool, style=style, encoding=encoding, size=size)) for size in SIZES) + " |")
        print()
    worst = [(100.0 * r / c, key[1:]) for key, (r, c) in cells.items() if key[0] == "ours" and c]
    worst.sort()
    print("## ours: the ten weakest cells (language, style, encoding, bytes)\n")
    for percent, key in worst[:10]:
        print(f"- {percent:5.1f} %  {' '.join(map(str, key))}")
    if csv_path:
        with open(csv_path, "w", encoding="utf-8") as f:
            f.write("tool,language,style,encoding,bytes,right,total\n")
            for key, (r, c) in sorted(cells.items()):
                f.write(",".join(map(str, key)) + f",{r},{c}\n")


# ---- text in other scripts ------------------------------------------------------------------------------------

FOREIGN_SIZES = (16, 64, 256, 4096)
# language: the encodings it is written in here (Python codecs), from the evaluation part of scripts/detect_corpus.py
FOREIGN_ENCODINGS = {
    "de": ("cp1252", "latin_1", "iso8859_15", "utf-8"), "fr": ("cp1252", "iso8859_15", "utf-8"),
    "es": ("cp1252", "latin_1", "utf-8"), "it": ("cp1252", "latin_1", "utf-8"),
    "pl": ("cp1250", "iso8859_2", "utf-8"), "cs": ("cp1250", "iso8859_2", "utf-8"), "tr": ("cp1254", "utf-8"),
    "lt": ("cp1257", "iso8859_13", "utf-8"), "el": ("cp1253", "iso8859_7", "utf-8"),
    "he": ("cp1255", "utf-8"), "ar": ("cp1256", "utf-8"),
    "en": ("utf-16-le", "utf-16-be"),
    "ja": ("shift_jis", "euc_jp", "utf-8"), "zh_CN": ("gb18030", "utf-8"), "zh_TW": ("big5",), "ko": ("euc_kr",),
}
CYRILLIC_PAGES = {"windows-1251", "koi8-r", "koi8-u", "ibm866", "cp866", "cp1125", "iso-8859-5", "mac-cyrillic",
                  "x-mac-cyrillic", "maccyrillic", "ibm855", "mac-cyrillic", "koi8r", "iso-8859-5"}


def foreign_samples(count):
    """Windows of text in other scripts: whole characters, at most `size` bytes and at least size - 3, each with a
    letter beyond ASCII (a window of ASCII alone is plain ASCII, right in every encoding)."""
    samples = []
    for lang, encodings in FOREIGN_ENCODINGS.items():
        stream = "\n".join(detect_corpus.foreign_split(lang).evaluation)
        for codec in encodings:
            ENCODINGS.setdefault(codec, (codec, b""))
            for size in FOREIGN_SIZES:
                rng = random.Random(zlib.crc32(f"{lang}/{codec}/{size}".encode()))
                found = []
                for _ in range(count * 40):
                    if len(found) == count:
                        break
                    start = rng.randrange(0, max(1, len(stream) - size))
                    text = _window(stream, start, size, "mixed", codec)
                    if text is None or (lang != "en" and text.isascii()) or not text.strip():
                        continue
                    found.append(Sample(lang, "foreign", codec, size, text, _encode(text, codec)))
                samples += found
    return samples


def report_foreign(samples, answers, tools, show_wrong=0):
    """Named a Cyrillic page: any window for which a Cyrillic page is named. A window without a letter beyond ASCII
    (English with typographic quotes in a Hebrew catalogue) may read exactly the same in Windows-1251 as in its own
    page: naming 1251 for it is right by this benchmark's measure and changes no character, so the second figure
    counts only the windows a Cyrillic page reads as other text (turned into Cyrillic)."""
    print("## Text in other scripts: named a Cyrillic page (percent of windows), of them read as other text, and right"
          " (decoded exactly)\n")
    print("| bytes | " + " | ".join(f"{t} Cyrillic | {t} Cyrillic, other text | {t} right" for t in tools) + " |")
    print("|---:|" + "---:|---:|---:|" * len(tools))
    for size in FOREIGN_SIZES:
        cells = []
        for t in tools:
            chosen = [(s, a) for s, a in zip(samples, answers[t]) if s.size == size and a is not None]
            cyr = [decodes_right(s, a) for s, a in chosen if a.strip().lower() in CYRILLIC_PAGES]
            right = sum(decodes_right(s, a) for s, a in chosen)
            cells += [_rate(len(cyr), len(chosen)), _rate(cyr.count(False), len(chosen)),
                      _percent(right, len(chosen))]
        print(f"| {size} | " + " | ".join(cells) + " |")
    print()
    for t in tools:
        print(f"## {t}: by language and encoding, Cyrillic page named / right, per size\n")
        print("| language | encoding | " + " | ".join(map(str, FOREIGN_SIZES)) + " |")
        print("|---|---|" + "---:|" * len(FOREIGN_SIZES))
        keys = sorted({(s.lang, s.encoding) for s in samples})
        for lang, enc in keys:
            row = []
            for size in FOREIGN_SIZES:
                chosen = [(s, a) for s, a in zip(samples, answers[t])
                          if s.lang == lang and s.encoding == enc and s.size == size and a is not None]
                cyr = sum(a.strip().lower() in CYRILLIC_PAGES for _, a in chosen)
                right = sum(decodes_right(s, a) for s, a in chosen)
                row.append(f"{_percent(cyr, len(chosen)).strip()} / {_percent(right, len(chosen)).strip()}")
            print(f"| {lang} | {enc} | " + " | ".join(row) + " |")
        print()
    if "ours" not in tools:
        return
    # The windows themselves: every one from 256 bytes (where the goal is none), and with --show-wrong as many of
    # the shorter ones; "same text" marks a window that the Cyrillic page decodes exactly all the same.
    named = [(s, a) for s, a in zip(samples, answers["ours"]) if a is not None and a.strip().lower() in CYRILLIC_PAGES]
    print("## ours: windows named a Cyrillic page\n")
    for size in FOREIGN_SIZES:
        at = [(s, a) for s, a in named if s.size == size]
        total = sum(1 for s, a in zip(samples, answers["ours"]) if s.size == size and a is not None)
        changed = sum(not decodes_right(s, a) for s, a in at)
        print(f"- {size} bytes: {len(at)} of {total} windows, {changed} of them read as other text, "
              f"{len(at) - changed} decoded exactly all the same")
    print()
    shown = [(s, a) for s, a in named if s.size >= 256] + [(s, a) for s, a in named if s.size < 256][:show_wrong]
    for s, a in shown:
        same = "same text" if decodes_right(s, a) else "other text"
        print(f"FOREIGN {s.lang} {s.encoding} {s.size}: said {a.strip()} ({same}): {s.text[:120]!r}", file=sys.stderr)


def report_calibration(samples, lines):
    """Whether the confidence means what it says: of the answers given with a confidence of c or more, the share
    that is right, on the Cyrillic samples and the windows of other scripts together."""
    answers = [(float(line.split("\t")[1]), decodes_right(s, line.split("\t")[0]), s.size)
               for s, line in zip(samples, lines)]
    print("## Calibration: of the answers with confidence >= c, percent right (all sizes; the smallest sizes)\n")
    sizes = sorted({size for _, _, size in answers})[:3]
    print("| c | answers | right | " + " | ".join(f"right at {size} bytes" for size in sizes) + " |")
    print("|---:|---:|---:|" + "---:|" * len(sizes))
    for c in (0.5, 0.9, 0.95, 0.99, 0.995, 0.999):
        chosen = [a for a in answers if a[0] >= c]
        cells = [_percent(sum(r for _, r, z in chosen if z == size), sum(1 for *_, z in chosen if z == size))
                 for size in sizes]
        print(f"| {c} | {len(chosen)} | {100.0 * sum(r for _, r, _ in chosen) / max(1, len(chosen)):.3f} | "
              + " | ".join(cells) + " |")
    print()


# ---- mojibake repair -------------------------------------------------------------------------------------------

REPAIR_SIZES = (8, 16, 32, 64, 256, 4096)  # in characters


def _c1_fallback(error):
    """Decoding: a byte the code page leaves undefined becomes the C1 control of the same number, as Windows has
    it (0x98 in Windows-1251 is U+0098)."""
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


codecs.register_error("kestrelon-c1", _c1_fallback)

# A wrong reading: (written in, read as, what a byte the second leaves undefined becomes), Python's codec names;
# cp1252 stands for "latin-1", Windows-1252 with Latin-1's C1 controls where 1252 has nothing.
MISREADINGS = {
    "utf-8 read as windows-1251": ("utf-8", "cp1251", "kestrelon-c1"),
    "utf-8 read as koi8-r": ("utf-8", "koi8_r", "kestrelon-c1"),
    "utf-8 read as latin-1": ("utf-8", "cp1252", "kestrelon-c1"),
    "koi8-r read as windows-1251": ("koi8_r", "cp1251", "kestrelon-c1"),
    "windows-1251 read as koi8-r": ("cp1251", "koi8_r", "kestrelon-c1"),
    "windows-1251 read as ibm866": ("cp1251", "cp866", "kestrelon-c1"),
    "ibm866 read as windows-1251": ("cp866", "cp1251", "kestrelon-c1"),
    "koi8-u read as windows-1251": ("koi8_u", "cp1251", "kestrelon-c1"),
    "windows-1251 read as latin-1": ("cp1251", "cp1252", "kestrelon-c1"),
    "koi8-r read as latin-1": ("koi8_r", "cp1252", "kestrelon-c1"),
    "ibm866 read as ibm437": ("cp866", "cp437", "kestrelon-c1"),
    "mac-cyrillic read as windows-1251": ("mac_cyrillic", "cp1251", "kestrelon-c1"),
    "cp1125 read as windows-1251": ("cp1125", "cp1251", "kestrelon-c1"),
    "windows-1251 read as mac-cyrillic": ("cp1251", "mac_cyrillic", "kestrelon-c1"),
    "utf-8 read as windows-1251, 0x98 lost": ("utf-8", "cp1251", "ignore"),
    "utf-8 read as windows-1251, 0x98 as U+FFFD": ("utf-8", "cp1251", "replace"),
}
# Wrong readings repair does not undo: what they give must be left as it is.
NOT_MODELLED = {
    "iso-8859-5 read as windows-1251": ("iso8859_5", "cp1251", "kestrelon-c1"),
    "koi8-r read as ibm866": ("koi8_r", "cp866", "kestrelon-c1"),
    "iso-8859-5 read as koi8-r": ("iso8859_5", "koi8_r", "kestrelon-c1"),
    "utf-8 read as ibm866": ("utf-8", "cp866", "kestrelon-c1"),
    "utf-8 read as mac-cyrillic": ("utf-8", "mac_cyrillic", "kestrelon-c1"),
    "utf-8 read as iso-8859-5": ("utf-8", "iso8859_5", "kestrelon-c1"),
}
# The damage kinds measured: chains of wrong readings, in the order they happened.
DAMAGE = [(name,) for name in MISREADINGS] + [
    ("utf-8 read as windows-1251", "utf-8 read as windows-1251"),
    ("utf-8 read as latin-1", "utf-8 read as latin-1"),
    ("utf-8 read as windows-1251", "utf-8 read as latin-1"),
    ("windows-1251 read as koi8-r", "utf-8 read as windows-1251"),
]
OTHER_DAMAGE = [(name,) for name in NOT_MODELLED] + [
    ("windows-1251 read as koi8-r", "windows-1251 read as koi8-r"),  # the second step is not a UTF-8 reading
]


def damage(text, chain):
    """The text after the chain of wrong readings, or None when a step cannot write it."""
    for step in chain:
        written, read_as, errors = MISREADINGS.get(step) or NOT_MODELLED[step]
        try:
            text = text.encode(written).decode(read_as, errors=errors)
        except UnicodeEncodeError:
            return None
    return text


def _other_script_texts(count, part):
    """(language, size, text): windows of text in other scripts (the languages of the foreign samples), sized in
    characters, each with a character beyond ASCII; repair must leave them as they are."""
    out = []
    for lang in FOREIGN_ENCODINGS:
        split = detect_corpus.foreign_split(lang)
        stream = "\n".join(split.evaluation if part == "evaluation" else split.train)
        for size in REPAIR_SIZES:
            rng = random.Random(zlib.crc32(f"repair/{lang}/{size}".encode()))
            found = set()
            for _ in range(count * 40):
                if len(found) == count:
                    break
                start = rng.randrange(0, max(1, len(stream) - size))
                text = stream[start:start + size]
                if not text.isascii() and text.strip():
                    found.add(text)
            out += [(lang, size, text) for text in sorted(found)]
    return out


def repair_samples(count, part):
    """(kind, size, original, damaged, modelled) for every damage kind and size, "none" for undamaged text; every
    language and style, the same kind of windows of text as the detector's samples, sized in characters. Then
    undamaged text in other scripts ("none, other scripts")."""
    _, _, by_lang = _style_streams(part)
    out = [("none, other scripts", size, text, text, True) for _, size, text in _other_script_texts(count, part)]
    for lang, streams in by_lang.items():
        for style in STYLES:
            for size in REPAIR_SIZES:
                for s in _cell(lang, style, "utf-32-le", 4 * size, streams[style], count):
                    out.append(("none", size, s.text, s.text, True))
                    for chains, modelled in ((DAMAGE, True), (OTHER_DAMAGE, False)):
                        for chain in chains:
                            damaged = damage(s.text, chain)
                            if damaged is not None and damaged != s.text:
                                out.append((", then ".join(chain), size, s.text, damaged, modelled))
    return out


def run_repair(samples, program, workdir, step_cost=None, natural_cost=None):
    extra = [str(step_cost)] if step_cost is not None else []
    if natural_cost is not None:
        extra = [str(step_cost if step_cost is not None else "-"), str(natural_cost)]
    out = run_sample_program(program, (sample[3].encode("utf-8") for sample in samples), workdir, extra)
    return [(chain, bytes.fromhex(text).decode("utf-8")) for chain, text, *_ in (line.split("\t") for line in out)]


def report_repair(samples, answers, show_wrong):
    """Modelled damage (and text that is fine): percent given back exactly. Damage not modelled: percent changed
    into anything but the text before the damage (made worse)."""
    cells = collections.defaultdict(lambda: [0, 0])  # (kind, size) -> [right or made worse, total]
    wrong = []
    for (kind, size, original, damaged, modelled), (chain, repaired) in zip(samples, answers):
        cell = cells[(kind, size)]
        bad = repaired != original if modelled else repaired not in (original, damaged)
        cell[0] += bad if not modelled else not bad
        cell[1] += 1
        if bad:
            wrong.append((kind, size, original, damaged, chain, repaired))
    kinds = ["none", "none, other scripts"] + [", then ".join(chain) for chain in DAMAGE]
    print(f"## repair: percent of samples given back exactly (none: undamaged text left as it is); "
          f"{len(samples)} samples, sizes in characters\n")
    print("| damage | " + " | ".join(map(str, REPAIR_SIZES)) + " |")
    print("|---|" + "---:|" * len(REPAIR_SIZES))
    for kind in kinds:
        print(f"| {kind} | " + " | ".join(_percent(*cells[(kind, size)]) for size in REPAIR_SIZES) + " |")
    print()
    print("## repair of damage it does not model: percent made worse (changed, not into the text before)\n")
    print("| damage | " + " | ".join(map(str, REPAIR_SIZES)) + " |")
    print("|---|" + "---:|" * len(REPAIR_SIZES))
    for kind in [", then ".join(chain) for chain in OTHER_DAMAGE]:
        print(f"| {kind} | " + " | ".join(_percent(*cells[(kind, size)]) for size in REPAIR_SIZES) + " |")
    print()
    random.Random(1).shuffle(wrong)
    for kind, size, original, damaged, chain, repaired in wrong[:show_wrong]:
        print(f"WRONG repair {kind} {size}: undid {chain}: {original!r} / {damaged!r} -> {repaired!r}",
              file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=200, help="samples a cell for ours (default 200)")
    parser.add_argument("--peer-count", type=int, default=60, help="of them, how many the other tools get")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--csv", help="also write every cell's figures here")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "bench", "detect",
                                                          "kestrelon_detect_samples"),
                        help="our detector's sample runner (built with the release preset when missing)")
    parser.add_argument("--part", default="evaluation", choices=("evaluation", "training"),
                        help="draw the samples from this part of the corpus (training: for tuning by hand)")
    parser.add_argument("--show-wrong", type=int, default=0, help="print this many of our wrong answers")
    parser.add_argument("--repair-count", type=int, default=100, help="texts a language, style and size for repair")
    parser.add_argument("--repair-program", default=os.path.join(ROOT, "build", "release", "bench", "detect",
                                                                 "kestrelon_repair_samples"))
    parser.add_argument("--step-cost", type=float, help="the cost of an undone step in nats (default: the program's)")
    parser.add_argument("--natural-cost", type=float,
                        help="the most nats a character of repaired text may cost (default: the program's)")
    parser.add_argument("--only", choices=("detect", "repair", "foreign", "calibration"),
                        help="measure only the detector on Cyrillic text, only repair, or only text in other scripts")
    parser.add_argument("--foreign-count", type=int, default=200, help="windows a language, encoding and size")
    args = parser.parse_args()
    if args.only == "calibration":
        subprocess.run([os.path.join(ROOT, "scripts", "deps"), "--corpus"], check=True)
        samples = make_samples(args.count, args.part) + foreign_samples(args.foreign_count)
        workdir = tempfile.mkdtemp(prefix="kestrelon-calibration-")
        try:
            lines = run_sample_program(args.program, (s.data for s in samples), workdir)
        finally:
            shutil.rmtree(workdir)
        report_calibration(samples, lines)
        return
    tools = args.tools.split(",") if args.only not in ("repair", "foreign") else []
    subprocess.run([os.path.join(ROOT, "scripts", "deps"), "--corpus"], check=True)
    started = time.time()
    samples = make_samples(args.count, args.part) if tools else []
    print(f"accuracy: {len(samples)} samples made in {time.time() - started:.0f} s", file=sys.stderr)
    workdir = tempfile.mkdtemp(prefix="kestrelon-accuracy-")
    try:
        answers = {}
        for tool in tools:
            started = time.time()
            if tool == "ours":
                answers[tool] = run_ours(samples, args.program, workdir)
            else:
                subset, index = [], collections.Counter()
                for s in samples:
                    index[(s.lang, s.style, s.encoding, s.size)] += 1
                    subset.append(index[(s.lang, s.style, s.encoding, s.size)] <= args.peer_count)
                chosen = [s for s, keep in zip(samples, subset) if keep]
                got = iter(RUNNERS[tool](chosen, workdir))
                answers[tool] = [next(got) if keep else "" for keep in subset]
            print(f"accuracy: {tool} took {time.time() - started:.0f} s", file=sys.stderr)
    finally:
        shutil.rmtree(workdir)
    if tools:
        report(samples, answers, tools, args.peer_count, args.csv)
    if args.only in (None, "foreign"):
        peers = [t for t in args.tools.split(",") if t in ("ours", "uchardet", "enca")]
        windows = foreign_samples(args.foreign_count)
        workdir = tempfile.mkdtemp(prefix="kestrelon-foreign-")
        try:
            said = {}
            for tool in peers:
                if tool == "ours":
                    said[tool] = run_ours(windows, args.program, workdir)
                else:
                    chosen = [i for i, s in enumerate(windows) if i % max(1, args.foreign_count // args.peer_count) == 0]
                    got = dict(zip(chosen, RUNNERS[tool]([windows[i] for i in chosen], workdir)))
                    said[tool] = [got.get(i) for i in range(len(windows))]
        finally:
            shutil.rmtree(workdir)
        report_foreign(windows, said, peers, args.show_wrong)
    if args.only in (None, "repair"):
        damaged = repair_samples(args.repair_count, args.part)
        workdir = tempfile.mkdtemp(prefix="kestrelon-repair-")
        try:
            repaired = run_repair(damaged, args.repair_program, workdir, args.step_cost, args.natural_cost)
        finally:
            shutil.rmtree(workdir)
        report_repair(damaged, repaired, args.show_wrong)
    if args.show_wrong and "ours" in answers:
        wrong = [(s, a) for s, a in zip(samples, answers["ours"]) if not decodes_right(s, a)]
        random.Random(1).shuffle(wrong)
        for s, a in wrong[:args.show_wrong]:
            print(f"WRONG {s.lang} {s.style} {s.encoding} {s.size}: said {a}: {s.text!r}", file=sys.stderr)


if __name__ == "__main__":
    main()
