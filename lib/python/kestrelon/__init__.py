# SPDX-License-Identifier: MIT
"""Cyrillic text for data pipelines: encoding detection, conversion and mojibake repair, by libkestrelon.

    import kestrelon
    kestrelon.detect(data)          # {'encoding': 'koi8-r', 'confidence': 0.99, 'language': 'Russian'}, as chardet
    kestrelon.convert(data, "cp866", "utf-8", errors="best-fit")
    kestrelon.repair("РџСЂРёРІРµС‚")   # 'Привет'
    data.decode("kestrelon-auto")    # the text, in whichever encoding the bytes are

Code written for chardet moves by changing its import: `detect` returns the same keys, and `UniversalDetector`
feeds and closes as chardet's does. The encoding names are Python's codecs' names for the same encodings, so
`data.decode(result["encoding"])` works; it is None when the bytes read as no text the detector knows.

Every call into the library lets go of the GIL, so threads detect and convert at the same time.
"""

import codecs
import ctypes
from typing import Dict, List, Optional, Tuple, Union

from . import _capi

__all__ = [
    "ConversionError",
    "Converter",
    "Detector",
    "UniversalDetector",
    "convert",
    "detect",
    "encodings",
    "repair",
    "repair_info",
    "__version__",
]

__version__: str = _capi.lib.kestrelon_version().decode()

Buffer = Union[bytes, bytearray, memoryview]

_POLICIES = {"strict": _capi.STRICT, "ignore": _capi.IGNORE, "best-fit": _capi.BEST_FIT}
_LANGUAGES = {"ru": "Russian", "uk": "Ukrainian", "be": "Belarusian"}


class ConversionError(ValueError):
    """A conversion refused its input: `reason` is "malformed" (the input is not well-formed in its encoding from
    byte `position` on) or "unmappable" (the character `character`, at byte `position`, has no place in the target).
    `output` holds what was converted before it."""

    def __init__(self, reason: str, position: int, character: Optional[str], output: bytes) -> None:
        self.reason = reason
        self.position = position
        self.character = character
        self.output = output
        if reason == "unmappable":
            what = "U+%04X has no place in the target encoding" % ord(character or "\0")
        else:
            what = "the input is malformed"
        super().__init__("%s at byte %d" % (what, position))


def _bytes(data: Buffer) -> bytes:
    return data if isinstance(data, bytes) else bytes(data)


def encodings() -> List[str]:
    """The canonical names of the encodings `convert` knows, in the order a list shows them."""
    return [_capi.lib.kestrelon_encoding_name(k).decode() for k in range(_capi.lib.kestrelon_encoding_count())]


class Converter:
    """Converts a stream from one encoding to another, in pieces cut anywhere: what a piece leaves open (a cut-off
    UTF-8 sequence, half a byte-order mark) is carried into the next.

    errors: "strict" (a character the target lacks, or malformed input, raises ConversionError), "ignore" (both are
    dropped) or "best-fit" (a character the target lacks is written as its look-alike, else "?"; malformed input
    raises). bom: start UTF-8 or UTF-16 output with a byte-order mark.

        c = Converter("koi8-r", "utf-8")
        for piece in pieces: out.write(c.feed(piece))
        out.write(c.finish())
    """

    def __init__(self, from_: str, to: str, errors: str = "strict", bom: bool = False) -> None:
        if errors not in _POLICIES:
            raise ValueError("errors must be 'strict', 'ignore' or 'best-fit', not %r" % (errors,))
        handle = ctypes.c_void_p()
        status = _capi.lib.kestrelon_converter_new(from_.encode(), to.encode(), _POLICIES[errors],
                                                   _capi.WRITE_BOM if bom else 0, ctypes.byref(handle))
        if status == _capi.UNKNOWN_ENCODING:
            known = [n for n in (from_, to) if _capi.lib.kestrelon_encoding_canonical(n.encode()) is None]
            raise LookupError("unknown encoding: %s" % known[0])
        if status == _capi.NO_MEMORY:
            raise MemoryError()
        if status != _capi.OK:
            raise ValueError("cannot convert from %r to %r" % (from_, to))
        self._handle = handle

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle:
            _capi.lib.kestrelon_converter_free(handle)
            self._handle = None

    def _run(self, data: Optional[bytes]) -> bytes:
        lib = _capi.lib
        size = len(data) if data is not None else 0
        room = lib.kestrelon_converter_max_output(self._handle, size)
        out = ctypes.create_string_buffer(room)
        written = ctypes.c_size_t(0)
        if data is None:
            status = lib.kestrelon_converter_finish(self._handle, out, room, ctypes.byref(written))
        else:
            status = lib.kestrelon_converter_feed(self._handle, data, size, out, room, ctypes.byref(written))
        result = ctypes.string_at(out, written.value)
        if status == _capi.OK:
            return result
        if status == _capi.NO_MEMORY:
            raise MemoryError()
        position = lib.kestrelon_converter_position(self._handle)
        if status == _capi.UNMAPPABLE:
            character = chr(lib.kestrelon_converter_refused_character(self._handle))
            raise ConversionError("unmappable", position, character, result)
        raise ConversionError("malformed", position, None, result)

    def feed(self, data: Buffer) -> bytes:
        """The output of the next piece of input."""
        return self._run(_bytes(data))

    def finish(self) -> bytes:
        """Ends the input and gives what is left; a sequence still open is malformed."""
        return self._run(None)

    @property
    def counts(self) -> Dict[str, int]:
        """What "ignore" and "best-fit" did so far: substituted, unmappable_skipped, malformed_skipped."""
        c = _capi.Counts()
        _capi.lib.kestrelon_converter_counts(self._handle, ctypes.byref(c))
        return {"substituted": c.substituted, "unmappable_skipped": c.unmappable_skipped,
                "malformed_skipped": c.malformed_skipped}


def convert(data: Buffer, from_: str, to: str, errors: str = "strict") -> bytes:
    """`data` in encoding `from_` converted to encoding `to` (names and aliases as kestrelon-conv takes them:
    "cp866", "KOI8-R", "windows-1251", "utf-16le", ...). Raises LookupError for a name it does not know, and
    ConversionError as Converter says for `errors`."""
    c = Converter(from_, to, errors)
    head = c.feed(data)
    try:
        return head + c.finish()
    except ConversionError as e:
        e.output = head + e.output
        raise


def _result(d: _capi.Detection) -> Dict[str, object]:
    encoding = d.encoding.decode()
    if encoding == "unknown":
        return {"encoding": None, "confidence": 0.0, "language": ""}
    if d.bom and encoding == "utf-8":
        encoding = "utf-8-sig"
    elif d.bom:
        encoding = d.source.decode()  # "utf-16", which reads the mark and drops it
    language = d.language.decode()
    return {"encoding": encoding, "confidence": d.confidence, "language": _LANGUAGES.get(language, language)}


def _detection(data: bytes) -> _capi.Detection:
    d = _capi.Detection()
    if _capi.lib.kestrelon_detect(data, len(data), ctypes.byref(d)) == _capi.NO_MEMORY:
        raise MemoryError()
    return d


def detect(data: Buffer) -> Dict[str, object]:
    """Which encoding `data` is in, with chardet's keys: "encoding" (a name Python's codecs know, "ascii" for
    plain ASCII, "utf-8-sig" and "utf-16" for text with a byte-order mark, None when the bytes read as no text the
    detector knows), "confidence" (0 to 1) and "language" ("Russian", "Ukrainian", "Belarusian"; "" for ASCII)."""
    return _result(_detection(_bytes(data)))


class Detector:
    """Detection for a stream: feed() pieces, then close() for the answer (detect's dict). The answer is made from
    the first 256 KiB; `done` turns true once they are in, and more input is ignored. reset() starts over."""

    def __init__(self) -> None:
        self._handle = _capi.lib.kestrelon_detector_new()
        if not self._handle:
            raise MemoryError()
        self.done = False
        self.result: Optional[Dict[str, object]] = None

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle:
            _capi.lib.kestrelon_detector_free(handle)
            self._handle = None

    def feed(self, data: Buffer) -> None:
        if self.done:
            return
        data = _bytes(data)
        status = _capi.lib.kestrelon_detector_feed(self._handle, data, len(data))
        if status < 0:
            raise MemoryError()
        self.done = status == 1

    def close(self) -> Dict[str, object]:
        d = _capi.Detection()
        if _capi.lib.kestrelon_detector_close(self._handle, ctypes.byref(d)) == _capi.NO_MEMORY:
            raise MemoryError()
        self.result = _result(d)
        self.done = True
        return self.result

    def reset(self) -> None:
        _capi.lib.kestrelon_detector_close(self._handle, ctypes.byref(_capi.Detection()))
        self.done = False
        self.result = None


UniversalDetector = Detector  # chardet's name for it


def _repair_bytes(data: bytes) -> Tuple[bytes, List[str]]:
    lib = _capi.lib
    handle = lib.kestrelon_repair(data, len(data))
    if not handle:
        raise MemoryError()
    try:
        size = ctypes.c_size_t(0)
        pointer = lib.kestrelon_repaired_text(handle, ctypes.byref(size))
        repaired = ctypes.string_at(pointer, size.value)
        steps = [lib.kestrelon_repaired_step(handle, k).decode() for k in range(lib.kestrelon_repaired_steps(handle))]
    finally:
        lib.kestrelon_repaired_free(handle)
    return repaired, steps


def repair_info(text: str) -> Tuple[str, List[str]]:
    """`text` with its mojibake undone, and the wrong readings undone in the order they happened, in words
    ("utf-8 read as windows-1251"); no steps when the text is left as it is.

        repair_info("РџСЂРёРІРµС‚")  ==  ("Привет", ["utf-8 read as windows-1251"])"""
    repaired, steps = _repair_bytes(text.encode("utf-8", "surrogateescape"))
    return repaired.decode("utf-8", "surrogateescape"), steps


def repair(text: str) -> str:
    """`text` with its mojibake undone (text that is fine is given back as it is)."""
    return repair_info(text)[0]


from . import _codec  # noqa: E402  (registers "kestrelon-auto" with Python's codecs)
