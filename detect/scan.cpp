// SPDX-License-Identifier: MIT
#include "detect/scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detect {

namespace {

constexpr bool unusual(unsigned char b) {
  return b >= 0x80 || (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r');
}

}  // namespace

std::size_t first_unusual_byte(const unsigned char* bytes, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte below 0x20 as a signed number is a control or at least 0x80; blanks are let off.
  const __m128i space = _mm_set1_epi8(0x20), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                ff = _mm_set1_epi8('\f'), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, ff), _mm_cmpeq_epi8(v, cr)));
    const int mask = _mm_movemask_epi8(_mm_andnot_si128(blank, _mm_cmplt_epi8(v, space)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i)
    if (unusual(bytes[i])) return i;
  return n;
}

}  // namespace detect
