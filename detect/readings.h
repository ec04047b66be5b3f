// SPDX-License-Identifier: MIT
#pragma once
// Reading a region of bytes in one form and feeding the language model what it reads.

#include <array>
#include <cstddef>
#include <cstdint>

#include "detect/foreign.h"
#include "detect/model.h"
#include "detect/regions.h"

namespace detect {

// The next character of strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) at p,
// with `left` bytes there: its length in bytes, 0 for a fault, or -1 for a sequence that the end cuts short.
int utf8_sequence(const unsigned char* p, std::size_t left, char32_t& c);

// Each reads bytes [region.begin + skip, region.end) into the score, and says whether the form can read them. At an
// edge that is not exact, a character cut off is passed over. The UTF-16 reader counts U+0000 in nuls. The readers of
// Unicode feed `other_scripts`, when given, each character too.
//
// UTF-8 passes over a character cut off at the input's own edges too (`input_start`, `input_end`: the region begins
// or ends the input), as a sample of a file cut anywhere has them, counting the bytes passed over in `edges.cut`;
// the reading counts on such a cut only once it has read a whole character of two bytes or more (`edges.wide`),
// so a lone lead byte ("\xD0") is no UTF-8.
struct Utf8Edges {
  std::size_t cut = 0;   // bytes of characters cut off at the input's edges, passed over
  std::size_t wide = 0;  // characters of two bytes or more read
};
bool read_utf8(const unsigned char* p, const Region& region, std::size_t skip, bool input_start, bool input_end,
               model::Score& score, Utf8Edges& edges, foreign::Score* other_scripts = nullptr);
bool read_utf16(const unsigned char* p, const Region& region, std::size_t skip, bool big_endian, model::Score& score,
                std::uint64_t& nuls, foreign::Score* other_scripts = nullptr);
// `costs`: what each byte's character costs on top of its symbol (model::character_cost).
void read_single_byte(const unsigned char* p, const Region& region, const std::array<model::Packed, 256>& symbols,
                      const std::array<std::uint8_t, 256>& costs, model::Score& score);

}  // namespace detect
