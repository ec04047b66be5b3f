# SPDX-License-Identifier: MIT
"""The Python module over libkestrelon; Python's own codecs are the oracle wherever they can judge."""

import codecs
import io
import random
import threading

import pytest

import kestrelon

RU = "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний!"
UK = "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів! Жебракують філософи при ґанку церкви."
BE = "У Іўі худы жвавы чорт у зялёнай камізэльцы пабег пад’есці фаршу з юшкай."

# The start of a program file: binary data, no text.
BINARY = b"\x7fELF\x02\x01\x01\x00" + b"\x00" * 8 + b"\x03\x00\x3e\x00\x01\x00\x00\x00\xc0\xff\x00\x00"

# (label, Python codec of the bytes, the text)
TEXTS = [
    ("Russian in Windows-1251", "windows-1251", RU),
    ("Russian in KOI8-R", "koi8-r", RU),
    ("Russian in DOS 866", "cp866", RU),
    ("Russian in ISO 8859-5", "iso-8859-5", RU),
    ("Russian in Mac Cyrillic", "mac-cyrillic", RU),
    ("Russian in UTF-8", "utf-8", RU),
    ("Ukrainian in KOI8-U", "koi8-u", UK),
    ("Ukrainian in Windows-1251", "windows-1251", UK),
    ("Ukrainian in DOS 1125", "cp1125", UK),
    ("Belarusian in Windows-1251", "windows-1251", BE),
    ("Belarusian in UTF-8", "utf-8", BE),
    ("Russian in UTF-16 with a mark", "utf-16", RU),
    ("Russian in UTF-8 with a mark", "utf-8-sig", RU),
]


@pytest.mark.parametrize("label,codec,text", TEXTS, ids=[t[0] for t in TEXTS])
def test_detect_names_an_encoding_python_decodes_to_the_text(label, codec, text):
    data = text.encode(codec)
    result = kestrelon.detect(data)
    assert set(result) == {"encoding", "confidence", "language"}
    assert data.decode(result["encoding"]) == text
    assert 0.5 < result["confidence"] <= 1
    assert result["language"] in ("Russian", "Ukrainian", "Belarusian")
    assert data.decode("kestrelon-auto") == text


@pytest.mark.parametrize("label,data,result", [
    ("plain ASCII, as chardet says it", b"plain text", {"encoding": "ascii", "confidence": 1.0, "language": ""}),
    ("binary data is unknown: None", BINARY, {"encoding": None, "confidence": 0.0, "language": ""}),
    ("nothing at all", b"", None),
])
def test_detect_edges(label, data, result):
    got = kestrelon.detect(data)
    if result is not None:
        assert got == result
    assert kestrelon.detect(bytearray(data)) == got == kestrelon.detect(memoryview(data))


@pytest.mark.parametrize("label,codec,text", TEXTS, ids=[t[0] for t in TEXTS])
def test_incremental_detector_agrees_with_detect(label, codec, text):
    data = text.encode(codec) * 3
    detector = kestrelon.UniversalDetector()
    for round_ in range(2):  # close, and then reset, leave it ready for the next stream
        for k in range(0, len(data), 7):
            detector.feed(data[k:k + 7])
        assert not detector.done
        assert detector.close() == kestrelon.detect(data) == detector.result
        detector.reset()


def test_incremental_detector_is_done_after_what_it_keeps():
    detector = kestrelon.Detector()
    piece = RU.encode("koi8-r") * 100
    while not detector.done:
        detector.feed(piece)
    detector.feed(b"\x00" * 1000)  # ignored: the answer is made from the first bytes
    assert detector.close()["encoding"] == "koi8-r"


# (label, from, to, errors, input, output, or the refusal: (reason, position, character, output before it))
CONVERSIONS = [
    ("page to page", "cp866", "koi8-r", "strict", RU.encode("cp866"), RU.encode("koi8-r"), None),
    ("UTF-8 to UTF-16LE, astral", "utf-8", "utf-16le", "strict", "я😀".encode(), "я😀".encode("utf-16-le"), None),
    ("UTF-16 with a mark to UTF-8", "utf-16", "utf-8", "strict", RU.encode("utf-16"), RU.encode(), None),
    ("aliases in any case", "CP1251", "KOI8R", "strict", RU.encode("cp1251"), RU.encode("koi8-r"), None),
    ("strict: unmappable", "utf-8", "koi8-r", "strict", "ab中c".encode(), None, ("unmappable", 2, "中", b"ab")),
    ("strict: malformed", "utf-8", "koi8-r", "strict", b"ab\xffc", None, ("malformed", 2, None, b"ab")),
    ("strict: cut off at the end", "utf-8", "cp1251", "strict", b"ab\xd0", None, ("malformed", 2, None, b"ab")),
    ("ignore drops both", "utf-8", "koi8-r", "ignore", "a中b\xff".encode() + b"\xffc", b"abc", None),
    ("best-fit: a look-alike or ?", "utf-8", "windows-1251", "best-fit", "à中b".encode(), b"a?b", None),
    ("best-fit: malformed still refused", "utf-8", "koi8-r", "best-fit", b"a\xff", None,
     ("malformed", 1, None, b"a")),
]


@pytest.mark.parametrize("label,from_,to,errors,data,output,refusal", CONVERSIONS, ids=[c[0] for c in CONVERSIONS])
def test_convert(label, from_, to, errors, data, output, refusal):
    if refusal is None:
        assert kestrelon.convert(data, from_, to, errors) == output
        return
    with pytest.raises(kestrelon.ConversionError) as caught:
        kestrelon.convert(data, from_, to, errors)
    e = caught.value
    assert (e.reason, e.position, e.character, e.output) == refusal


def _python_knows(name):
    try:
        codecs.lookup(name)
        return True
    except LookupError:
        return False


# Python has no codec for KOI8-RU (glibc's iconv checks it) and none named UCS-2.
@pytest.mark.parametrize("name", [n for n in kestrelon.encodings()
                                  if not n.startswith(("utf-16", "ucs-2")) and _python_knows(n)])
def test_every_page_decodes_as_python_does(name):
    # Each byte Python's codec of the same name reads (bytes it leaves undefined are left out) decodes the same.
    defined = bytes(b for b in range(256) if _python_reads(name, b))
    got = kestrelon.convert(defined, name, "utf-8").decode()
    want = defined.decode(name)
    if name == "mac-cyrillic":  # the current Mac table moved the currency sign and the euro; Python's is older
        got, want = [s.replace("\u20ac", "\u00a4") for s in (got, want)]
    assert got == want


def _python_reads(name, byte):
    try:
        bytes([byte]).decode(name)
        return True
    except UnicodeDecodeError:
        return False


def test_converter_in_pieces_cut_anywhere():
    rng = random.Random(22)
    data = ("\ufeff" + RU + "😀" + UK).encode("utf-16-le")
    whole = kestrelon.convert(data, "utf-16le", "utf-8")
    for _ in range(50):
        c = kestrelon.Converter("utf-16le", "utf-8")
        cuts = sorted(rng.sample(range(len(data)), 5))
        pieces = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
        assert b"".join(c.feed(p) for p in pieces) + c.finish() == whole


def test_converter_counts_and_mark():
    c = kestrelon.Converter("utf-8", "cp1251", errors="ignore")
    assert c.feed("a中\u4e2e".encode() + b"\xff") + c.finish() == b"a"
    assert c.counts == {"substituted": 0, "unmappable_skipped": 2, "malformed_skipped": 1}
    assert kestrelon.Converter("koi8-r", "utf-8", bom=True).feed(b"\xe1") == b"\xef\xbb\xbf\xd0\x90"


@pytest.mark.parametrize("from_,to,errors,exception", [
    ("koi8-r", "no-such", "strict", LookupError),
    ("no-such", "utf-8", "strict", LookupError),
    ("koi8-r", "utf-8", "replace", ValueError),
])
def test_converter_refuses_what_it_cannot_do(from_, to, errors, exception):
    with pytest.raises(exception):
        kestrelon.Converter(from_, to, errors)


REPAIRS = [
    ("UTF-8 read as Windows-1251", RU.encode().decode("cp1251"), RU, ["utf-8 read as windows-1251"]),
    ("UTF-8 read as KOI8-R", RU.encode().decode("koi8-r"), RU, ["utf-8 read as koi8-r"]),
    ("KOI8-R read as Windows-1251", RU.encode("koi8-r").decode("cp1251"), RU, ["koi8-r read as windows-1251"]),
    ("text that is fine stays", UK, UK, []),
    ("ASCII stays", "plain", "plain", []),
    ("a lone surrogate passes through", "a\udcff", "a\udcff", []),
]


@pytest.mark.parametrize("label,damaged,text,undone", REPAIRS, ids=[r[0] for r in REPAIRS])
def test_repair(label, damaged, text, undone):
    assert kestrelon.repair_info(damaged) == (text, undone)
    assert kestrelon.repair(damaged) == text


@pytest.mark.parametrize("label,data,errors,text", [
    ("strict refuses bytes that are no known text", BINARY, "strict", UnicodeDecodeError),
    ("ignore reads them as UTF-8 and drops what it cannot read", BINARY, "ignore",
     BINARY.decode("utf-8", "ignore")),
    ("other handlers go to Python's codec: of UTF-8 for no known text", BINARY, "replace",
     BINARY.decode("utf-8", "replace")),
    ("other handlers go to Python's codec: of the encoding found", RU.encode("cp1251") + b"\x98", "replace",
     RU + "\ufffd"),
])
def test_codec_errors(label, data, errors, text):
    if text is UnicodeDecodeError:
        with pytest.raises(UnicodeDecodeError):
            data.decode("kestrelon-auto", errors)
    else:
        assert data.decode("kestrelon-auto", errors) == text


def test_codec_streams_through_a_text_reader():
    text = (RU + "\n") * 5000  # more than the detector's first look
    reader = io.TextIOWrapper(io.BufferedReader(io.BytesIO(text.encode("cp866")), buffer_size=1000),
                              encoding="kestrelon-auto")
    assert reader.read() == text
    assert codecs.lookup("kestrelon_auto").name == "kestrelon-auto"
    assert "Привет".encode("kestrelon-auto") == "Привет".encode()


def test_threads_share_the_library():
    # ctypes lets go of the GIL in each call; the answers must not depend on what other threads do meanwhile.
    data = [(t[2] * 50).encode(t[1]) for t in TEXTS]
    want = [kestrelon.detect(d) for d in data]
    got = [None] * 8

    def work(k):
        got[k] = [kestrelon.detect(d) for d in data]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(g == want for g in got)
