// SPDX-License-Identifier: MIT
#pragma once
// A fast look for where plain ASCII text ends.

#include <cstddef>

namespace detect {

// The offset of the first byte that is not plain ASCII text (a byte of 0x80 or more, or a control other than tab,
// line feed, form feed and carriage return), or n when there is none.
//   first_unusual_byte("ab\tc\r\n\xD0\x9F", 8) == 6
std::size_t first_unusual_byte(const unsigned char* bytes, std::size_t n);

}  // namespace detect
