// SPDX-License-Identifier: MIT
#include "detect/readings.h"

namespace detect {

// Reads the lead byte, then checks each continuation byte against 0x80–0xBF. The second byte's
// range is narrowed after E0 (≥ A0), ED (≤ 9F), F0 (≥ 90) and F4 (≤ 8F), so "\xE0\x9F\x80" gives
// 0.
int utf8_sequence(const unsigned char* p, std::size_t left, char32_t& c) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds, narrowed against overlongs and surrogates
  // 0x80–0xBF cannot lead, and C0/C1 could only begin overlong two-byte forms.
  if (b < 0xC2) {
    return 0;
  } else if (b < 0xE0) {
    length = 2;
    c = b & 0x1Fu;
  } else if (b < 0xF0) {
    length = 3;
    c = b & 0x0Fu;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b < 0xF5) {
    length = 4;
    c = b & 0x07u;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    // Each byte that is present is checked before the end is tested, so "\xE0\x80" with two bytes
    // left gives 0 rather than -1.
    if (static_cast<std::size_t>(k) >= left) return -1;
    const unsigned char t = p[k];
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
    c = (c << 6) | (t & 0x3Fu);
  }
  return length;
}

bool read_utf8(const unsigned char* p, const Region& r, std::size_t skip, bool input_start, bool input_end,
               model::Score& score, Utf8Edges& edges, foreign::Score* other_scripts) {
  std::size_t i = r.begin + skip;
  // Continuation bytes at the start are passed over, at most three since no character has more.
  // They are counted in `cut` only at the input's own start.
  if (!r.exact_start || (input_start && skip == 0)) {
    std::size_t lead = 0;
    for (; lead < 3 && i < r.end && (p[i] & 0xC0) == 0x80; ++lead) ++i;
    if (r.exact_start) edges.cut += lead;
  }
  while (i < r.end) {
    if (p[i] < 0x80) {
      score.add(model::symbol_of(p[i]), p[i]);
      if (other_scripts) other_scripts->add(p[i]);
      ++i;
      continue;
    }
    char32_t c;
    const int length = utf8_sequence(p + i, r.end - i, c);
    if (length == 0) return false;
    // A character cut off by the region's end is passed over where that end is not exact. At an
    // exact end the bytes are counted in `cut`, and the reading holds only if the input itself
    // ends there.
    if (length < 0) {
      if (!r.exact_end) return true;
      edges.cut += r.end - i;
      return input_end;
    }
    score.add(model::symbol_of(c), c);
    score.charge(model::character_cost(c));
    if (other_scripts) other_scripts->add(c);
    // ASCII above is added without charge(); only characters of two bytes or more are charged and
    // counted here.
    ++edges.wide;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

bool read_utf16(const unsigned char* p, const Region& r, std::size_t skip, bool big_endian, model::Score& score,
                std::uint64_t& nuls, foreign::Score* other_scripts) {
  // Index of each unit's high byte: big-endian 04 10 and little-endian 10 04 both give U+0410.
  const std::size_t hi = big_endian ? 0 : 1, lo = 1 - hi;
  auto unit = [&](std::size_t i) { return static_cast<char32_t>((p[i + hi] << 8) | p[i + lo]); };
  // At an exact end an odd length leaves half a unit, which no character can be; elsewhere the odd
  // byte is left out by `end`.
  if ((r.end - r.begin) % 2 != 0 && r.exact_end) return false;
  const std::size_t end = r.begin + ((r.end - r.begin) & ~std::size_t{1});
  std::size_t i = r.begin + skip;
  if (!r.exact_start && i + 2 <= end && unit(i) >= 0xDC00 && unit(i) < 0xE000) i += 2;  // the tail of a pair
  for (; i + 2 <= end; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xE000) {
      // A low surrogate with no high one before it is a fault.
      if (c >= 0xDC00) return false;
      // A pair cut by the region's end reads only where that end is not exact.
      if (i + 4 > end) return !r.exact_end;
      const char32_t next = unit(i + 2);
      if (next < 0xDC00 || next >= 0xE000) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      i += 2;
    }
    nuls += c == 0;
    score.add(model::symbol_of(c), c);
    score.charge(model::character_cost(c));
    if (other_scripts) other_scripts->add(c);
  }
  return true;
}

// The readers work on copies of the score and the table: the compiler must assume that a store through a pointer to
// bytes may change anything else in memory, but not a local.
void read_single_byte(const unsigned char* p, const Region& r, const std::array<model::Packed, 256>& symbols,
                      const std::array<std::uint8_t, 256>& costs, model::Score& score) {
  model::Score s = score;
  const std::array<model::Packed, 256> table = symbols;
  // Every byte is a character here, so `skip` and the region's exactness do not matter.
  for (std::size_t i = r.begin; i < r.end; ++i) {
    s.add(table[p[i]], p[i]);
    s.charge(costs[p[i]]);
  }
  score = s;
}

}  // namespace detect
