// SPDX-License-Identifier: MIT
#pragma once
// A conversion that ends before its input does: the converter (cli/convert.h) makes the stop, the report words it.

#include <cstdint>
#include <string>

namespace cli {

// Why a conversion ended before its input did.
struct Stop {
  enum Kind : unsigned char {
    kNone,
    kMalformed,   // the input is not well-formed in its encoding
    kUnmappable,  // it holds a character that the output's encoding lacks
    kUnsure,      // -f auto is not sure enough of its encoding to convert it (`why` says why)
    // Only in place, where the file is left as it is:
    kBinary,         // it holds a NUL byte (and its encoding is no UTF-16): no text
    kAlreadyTarget,  // it is in the output's encoding already: converting it again would garble it
    kUnchanged,      // converting it would change no byte
  };
  Kind kind = kNone;
  std::uint64_t offset = 0;     // kMalformed, kUnmappable: the offset of the byte where it starts, in its input
  std::uint64_t line = 0;       // its line, from 1; 0 when the lines were not counted
  char32_t character = 0;       // kUnmappable
  std::string why;              // kUnsure: "its encoding is unknown", ...
  bool low_confidence = false;  // kUnsure: the encoding was found, but less sure than --min-confidence asks
};

}  // namespace cli
