#pragma once
// Reading a region of bytes in one form and feeding the language model what it reads.

#include <array>
#include <cstddef>
#include <cstdint>

#include "detect/model.h"
#include "detect/regions.h"

namespace detect {

// The next character of strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) at p,
// with `left` bytes there: its length in bytes, 0 for a fault, or -1 for a sequence that the end cuts short.
int utf8_sequence(const unsigned char* p, std::size_t left, char32_t& c);

// Each reads bytes [region.begin + skip, region.end) into the score, and says whether the form can read them. At an
// edge that is not exact, a character cut off is passed over. The UTF-16 reader counts U+0000 in nuls.
bool read_utf8(const unsigned char* p, const Region& region, std::size_t skip, model::Score& score);
bool read_utf16(const unsigned char* p, const Region& region, std::size_t skip, bool big_endian, model::Score& score,
                std::uint64_t& nuls);
void read_single_byte(const unsigned char* p, const Region& region, const std::array<model::Packed, 256>& symbols,
                      model::Score& score);

}  // namespace detect
