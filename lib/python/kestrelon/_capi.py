# SPDX-License-Identifier: MIT
"""The C API of libkestrelon through ctypes: the one place that names its functions and structures.

ctypes lets go of the GIL for the length of every call into the library, so conversions and detections in other
threads run at the same time as Python code.

The library is looked for, in this order: the file $KESTRELON_LIBRARY names (a build tree's library, for tests);
the copy `pip install` built beside this module; libkestrelon.so.0 where the system's loader finds it (the
libkestrelon0 package).
"""

import ctypes
import os

NAME_SIZE = 48

OK, MALFORMED, UNMAPPABLE, UNKNOWN_ENCODING, SMALL_BUFFER, NO_MEMORY, BAD_ARGUMENT = range(7)
STRICT, IGNORE, BEST_FIT = range(3)
WRITE_BOM = 1
DETECTOR_KEEP = 256 * 1024


class Detection(ctypes.Structure):
    _fields_ = [
        ("encoding", ctypes.c_char * NAME_SIZE),
        ("source", ctypes.c_char * NAME_SIZE),
        ("language", ctypes.c_char * NAME_SIZE),
        ("confidence", ctypes.c_double),
        ("bom", ctypes.c_int),
    ]


class Counts(ctypes.Structure):
    _fields_ = [
        ("substituted", ctypes.c_uint64),
        ("unmappable_skipped", ctypes.c_uint64),
        ("malformed_skipped", ctypes.c_uint64),
    ]


def _load() -> ctypes.CDLL:
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libkestrelon.so.0")
    for candidate in (os.environ.get("KESTRELON_LIBRARY"), here if os.path.exists(here) else None):
        if candidate:
            return ctypes.CDLL(candidate)
    return ctypes.CDLL("libkestrelon.so.0")


lib = _load()

_p = ctypes.c_void_p
_size = ctypes.c_size_t
_signatures = {
    "kestrelon_version": (ctypes.c_char_p, []),
    "kestrelon_encoding_count": (_size, []),
    "kestrelon_encoding_name": (ctypes.c_char_p, [_size]),
    "kestrelon_encoding_canonical": (ctypes.c_char_p, [ctypes.c_char_p]),
    "kestrelon_converter_new": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint,
                                               ctypes.POINTER(_p)]),
    "kestrelon_converter_free": (None, [_p]),
    "kestrelon_converter_max_output": (_size, [_p, _size]),
    "kestrelon_converter_feed": (ctypes.c_int, [_p, ctypes.c_char_p, _size, _p, _size, ctypes.POINTER(_size)]),
    "kestrelon_converter_finish": (ctypes.c_int, [_p, _p, _size, ctypes.POINTER(_size)]),
    "kestrelon_converter_position": (ctypes.c_uint64, [_p]),
    "kestrelon_converter_refused_character": (ctypes.c_uint32, [_p]),
    "kestrelon_converter_counts": (None, [_p, ctypes.POINTER(Counts)]),
    "kestrelon_detect": (ctypes.c_int, [ctypes.c_char_p, _size, ctypes.POINTER(Detection)]),
    "kestrelon_detector_new": (_p, []),
    "kestrelon_detector_free": (None, [_p]),
    "kestrelon_detector_feed": (ctypes.c_int, [_p, ctypes.c_char_p, _size]),
    "kestrelon_detector_close": (ctypes.c_int, [_p, ctypes.POINTER(Detection)]),
    "kestrelon_repair": (_p, [ctypes.c_char_p, _size]),
    "kestrelon_repaired_free": (None, [_p]),
    "kestrelon_repaired_text": (ctypes.POINTER(ctypes.c_char), [_p, ctypes.POINTER(_size)]),
    "kestrelon_repaired_steps": (_size, [_p]),
    "kestrelon_repaired_step": (ctypes.c_char_p, [_p, _size]),
}
for _name, (_result, _arguments) in _signatures.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
