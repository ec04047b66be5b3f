# SPDX-License-Identifier: MIT
"""The codec "kestrelon-auto": bytes decode from whichever encoding the detector finds them in; text encodes as
UTF-8. Registered with Python's codecs when the module is imported:

    data.decode("kestrelon-auto")
    open(path, encoding="kestrelon-auto")       # detects on the first 64 KiB, then converts as the file goes

errors: "strict" raises UnicodeDecodeError for bytes that read as no known text or that are malformed in the
encoding found; "ignore" drops what cannot be read; other handlers are applied by Python's own codec of the
encoding found (and of UTF-8 for bytes that read as no known text).
"""

import codecs
from typing import Optional, Tuple

from . import _capi

NAMES = ("kestrelon-auto", "kestrelon_auto")
_ENOUGH = 64 * 1024  # a stream's bytes the detector sees before the decoder commits to an encoding


def _source(data: bytes) -> Optional[str]:
    from . import _detection

    source = _detection(data).source.decode()
    return source or None


class _Decoding:
    """One decoding: detection on the first bytes, then the library's converter to UTF-8 and Python's UTF-8
    decoder over its output."""

    def __init__(self, errors: str) -> None:
        self.errors = errors
        self.held = b""
        self.converter = None
        self.python = None  # Python's incremental decoder, for the handlers the library does not have
        self.utf8 = codecs.getincrementaldecoder("utf-8")("strict")

    def _start(self, head: bytes) -> None:
        from . import Converter

        source = _source(head)
        if source is None and self.errors == "strict":
            raise UnicodeDecodeError("kestrelon-auto", head, 0, len(head),
                                     "the bytes read as no text the detector knows")
        source = source or "utf-8"
        if self.errors in ("strict", "ignore"):
            self.converter = Converter(source, "utf-8", self.errors)
        else:
            self.python = codecs.getincrementaldecoder(source)(self.errors)

    def decode(self, data: bytes, final: bool) -> str:
        from . import ConversionError

        if self.converter is None and self.python is None:
            self.held += data
            if len(self.held) < _ENOUGH and not final:
                return ""
            data, self.held = self.held, b""
            self._start(data)
        if self.python is not None:
            return self.python.decode(data, final)
        try:
            out = self.converter.feed(data)
            if final:
                out += self.converter.finish()
        except ConversionError as e:
            raise UnicodeDecodeError("kestrelon-auto", bytes(data), 0, len(data), str(e)) from None
        return self.utf8.decode(out, final)


class IncrementalDecoder(codecs.IncrementalDecoder):
    def __init__(self, errors: str = "strict") -> None:
        super().__init__(errors)
        self._decoding = _Decoding(errors)

    def decode(self, input: bytes, final: bool = False) -> str:  # noqa: A002 (the codecs' name)
        return self._decoding.decode(bytes(input), final)

    def reset(self) -> None:
        self._decoding = _Decoding(self.errors)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input: str, final: bool = False) -> bytes:  # noqa: A002
        return input.encode("utf-8", self.errors)


def _decode(data: bytes, errors: str = "strict") -> Tuple[str, int]:
    data = bytes(data)
    return _Decoding(errors).decode(data, True), len(data)


def _encode(text: str, errors: str = "strict") -> Tuple[bytes, int]:
    return text.encode("utf-8", errors), len(text)


class StreamReader(codecs.StreamReader):
    def decode(self, input: bytes, errors: str = "strict") -> Tuple[str, int]:  # noqa: A002
        return _decode(input, errors)


class StreamWriter(codecs.StreamWriter):
    def encode(self, input: str, errors: str = "strict") -> Tuple[bytes, int]:  # noqa: A002
        return _encode(input, errors)


_INFO = codecs.CodecInfo(name="kestrelon-auto", encode=_encode, decode=_decode,
                         incrementalencoder=IncrementalEncoder, incrementaldecoder=IncrementalDecoder,
                         streamreader=StreamReader, streamwriter=StreamWriter)


def _search(name: str) -> Optional[codecs.CodecInfo]:
    return _INFO if name.replace(" ", "_") in NAMES else None


codecs.register(_search)
