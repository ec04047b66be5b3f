// SPDX-License-Identifier: MIT
// The AVX2 variant, chosen at run time on processors that have it. Blocks of 32 bytes; a table of the upper half is
// looked up with eight byte shuffles over its folded rows (conv/code_page.h). What a block's vector path does not
// take (a character with a three-byte UTF-8 form, a sequence other than ASCII or two bytes) goes through the plain
// rules one sequence at a time, and the portable loops do the last bytes of the input.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "conv/kernels.h"
#include "conv/kernels_plain.h"
#include "cpu/features.h"

#define KESTRELON_AVX2 __attribute__((target("avx2,popcnt,bmi,bmi2")))

namespace conv::kernels {
namespace {

// Compaction of eight bytes: entry m lists, for the low eight lanes, the indices of the bytes to keep, in order; the
// rest of the entry gives 0.
struct PackTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 256> index{};
  constexpr PackTable(bool pairs) {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned out = 0;
      for (unsigned j = 0; j < 8; ++j) {
        if (pairs) {  // byte pair j is (2j, 2j+1); bit set in m: the pair is a single ASCII byte, keep 2j only
          index[m][out++] = static_cast<unsigned char>(2 * j);
          if (!(m >> j & 1)) index[m][out++] = static_cast<unsigned char>(2 * j + 1);
        } else if (m >> j & 1) {
          index[m][out++] = static_cast<unsigned char>(j);
        }
      }
      for (; out < 16; ++out) index[m][out] = 0x80;
    }
  }
};
constexpr PackTable kKeepBytes(false);
constexpr PackTable kKeepPairs(true);

KESTRELON_AVX2 inline __m256i broadcast16(const unsigned char* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

KESTRELON_AVX2 inline __m256i high_nibble(__m256i x) {
  return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}

// A table ready for lookups: by its rules and irregular rows where few rows are irregular, else by its folded rows
// (eight shuffles). Each irregular row costs a shuffle and a blend, so a table looked up alone takes the rules with
// up to two of them, and the two tables of UTF-8 forms, looked up together, with up to four.
struct Rows {
  __m256i row[8];  // plain rows, or folded ones
  __m256i id[8];   // each row's number in every lane
  __m256i base, step;
  unsigned irregular;
  bool folded;
  KESTRELON_AVX2 explicit Rows(const UpperTable& t, unsigned also_irregular = 0, int most_irregular = 2)
      : irregular(t.irregular | also_irregular),
        folded(__builtin_popcount(t.irregular | also_irregular) > most_irregular) {
    for (int r = 0; r < 8; ++r) {
      row[r] = broadcast16((folded ? t.folded : t.plain).data() + 16 * r);
      id[r] = _mm256_set1_epi8(static_cast<char>(r));
    }
    base = broadcast16(t.base.data());
    step = broadcast16(t.step.data());
  }
};

// The row number and the column of entry v (0..127) of every lane.
struct Entry {
  __m256i row, column;
  KESTRELON_AVX2 explicit Entry(__m256i v)
      : row(_mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F))),
        column(_mm256_and_si256(v, _mm256_set1_epi8(0x0F))) {}
};

KESTRELON_AVX2 inline __m256i by_rule(const Rows& t, const Entry& e) {
  return _mm256_add_epi8(_mm256_shuffle_epi8(t.base, e.row),
                         _mm256_and_si256(_mm256_shuffle_epi8(t.step, e.row), e.column));
}

KESTRELON_AVX2 inline __m256i by_folded_rows(const Rows& t, __m256i v) {
  __m256i r = _mm256_shuffle_epi8(t.row[0], v);
  for (int k = 1; k < 8; ++k) {
    v = _mm256_sub_epi8(v, _mm256_set1_epi8(16));
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.row[k], v));
  }
  return r;
}

// Entry v of the table for every lane with v in 0..127 (other lanes give some value to be thrown away).
KESTRELON_AVX2 inline __m256i lookup(const Rows& t, __m256i v) {
  if (t.folded) return by_folded_rows(t, v);
  const Entry e(v);
  __m256i r = by_rule(t, e);
  for (unsigned m = t.irregular; m != 0; m &= m - 1) {
    const int k = __builtin_ctz(m);
    const __m256i in_row = _mm256_cmpeq_epi8(e.row, t.id[k]);
    r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t.row[k], e.column), in_row);
  }
  return r;
}

// The same for two tables at the same entries, made with the same irregular rows: folded (kRows < 0), or by rule
// with the kRows irregular rows listed in `rows`, a count fixed for the whole loop so that it unrolls.
template <int kRows>
KESTRELON_AVX2 inline void lookup2(const Rows& a, const Rows& b, const int* rows, __m256i v, __m256i& ra, __m256i& rb) {
  if constexpr (kRows < 0) {
    ra = by_folded_rows(a, v);
    rb = by_folded_rows(b, v);
  } else {
    const Entry e(v);
    ra = by_rule(a, e);
    rb = by_rule(b, e);
    for (int j = 0; j < kRows; ++j) {
      const int k = rows[j];
      const __m256i in_row = _mm256_cmpeq_epi8(e.row, a.id[k]);
      ra = _mm256_blendv_epi8(ra, _mm256_shuffle_epi8(a.row[k], e.column), in_row);
      rb = _mm256_blendv_epi8(rb, _mm256_shuffle_epi8(b.row[k], e.column), in_row);
    }
  }
}

// Lanes of bytes 0x80 and above whose bit is set in a 16-entry row mask (bit r of entry l: byte 0x80 + 16 r + l).
KESTRELON_AVX2 inline std::uint32_t marked(__m256i x, __m256i rows) {
  const __m256i bit_of_row = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                              0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(rows, _mm256_and_si256(x, _mm256_set1_epi8(0x0F))),
                                        _mm256_shuffle_epi8(bit_of_row, high_nibble(x)));
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256())));
}

KESTRELON_AVX2 inline __m256i load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KESTRELON_AVX2 inline void store(char* p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }

// ---- page -> page -----------------------------------------------------------------------------------------------

KESTRELON_AVX2 inline void store_packed_bytes(char* out, __m128i bytes, unsigned keep8) {
  const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepBytes.index[keep8].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, index));
}

// The lanes of `v` whose bit is set in `keep`, packed at `out`; returns how many.
KESTRELON_AVX2 inline unsigned store_kept(char* out, __m256i v, std::uint32_t keep) {
  const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
  store_packed_bytes(out, low, keep & 0xFF);
  store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFF), _mm_srli_si128(low, 8), (keep >> 8) & 0xFF);
  store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFFFF), high, (keep >> 16) & 0xFF);
  store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFFFFFF), _mm_srli_si128(high, 8), keep >> 24);
  return static_cast<unsigned>(_mm_popcnt_u32(keep));
}

KESTRELON_AVX2 Recoded recode(const ByteMap& map, const char* src, std::size_t n, char* dst) {
  const Rows to(map.to);
  const __m256i mark_rows = broadcast16(map.mark_rows.data());
  const __m256i lane_index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                              21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  std::size_t i = 0, w = 0, count = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i x = load(src + i);
    if (_mm256_movemask_epi8(x) == 0) {
      store(dst + w, x);  // in place too: the same bytes
      w += 32;
      continue;
    }
    const __m256i r = _mm256_blendv_epi8(x, lookup(to, _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)))),
                                         x);  // ASCII keeps its value
    const std::uint32_t marked_lanes = map.any_marked ? marked(x, mark_rows) : 0;
    if (marked_lanes != 0) {
      if (map.marked == ByteMap::Marked::kStop) {
        // Up to the marked byte; from there on each lane keeps its source byte (harmless when recoding in place).
        const auto at = static_cast<unsigned>(__builtin_ctz(marked_lanes));
        const __m256i before = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(at)), lane_index);
        store(dst + w, _mm256_blendv_epi8(x, r, before));
        return {i + at, w + at, count};
      }
      count += static_cast<std::size_t>(_mm_popcnt_u32(marked_lanes));
      if (map.marked == ByteMap::Marked::kDrop) {
        w += store_kept(dst + w, r, ~marked_lanes);
        continue;
      }
    }
    store(dst + w, r);
    w += 32;
  }
  const Recoded rest = portable().recode(map, src + i, n - i, dst + w);
  return {i + rest.read, w + rest.written, count + rest.marked};
}

// ---- page -> UTF-8 ----------------------------------------------------------------------------------------------

KESTRELON_AVX2 std::size_t page_to_utf8_size(const CodePage& page, const char* src, std::size_t n) {
  const __m256i three_rows = broadcast16(page.three_rows.data());
  std::size_t size = 0, i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i x = load(src + i);
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(x));
    size += 32;
    if (high == 0) continue;
    size += static_cast<std::size_t>(_mm_popcnt_u32(high)) +
            static_cast<std::size_t>(_mm_popcnt_u32(marked(x, three_rows)));
  }
  return size + portable().page_to_utf8_size(page, src + i, n - i);
}

KESTRELON_AVX2 inline void store_packed_pairs(char* out, __m128i pairs, unsigned ascii8) {
  const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepPairs.index[ascii8].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, index));
}

template <int kRows>
KESTRELON_AVX2 std::size_t page_to_utf8_as(const CodePage& page, const Rows& lead_rows, const Rows& trail_rows,
                                           const int* rows, const char* src, std::size_t n, char* dst) {
  char* out = dst;
  std::size_t i = 0;
  // While 64 bytes remain, the text still to come needs at least 32 more bytes than this block can overwrite.
  for (; n - i >= 64; i += 32) {
    const __m256i x = load(src + i);
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(x));
    if (high == 0) {
      store(out, x);
      out += 32;
      continue;
    }
    __m256i lead, trail;
    lookup2<kRows>(lead_rows, trail_rows, rows, _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80))), lead,
                   trail);
    lead = _mm256_blendv_epi8(x, lead, x);
    const __m256i three = _mm256_cmpeq_epi8(_mm256_max_epu8(lead, _mm256_set1_epi8(static_cast<char>(0xE0))), lead);
    const auto threes = static_cast<unsigned>(_mm256_movemask_epi8(three));
    const __m256i pairs_a = _mm256_unpacklo_epi8(lead, trail);  // bytes 0-7 | 16-23
    const __m256i pairs_b = _mm256_unpackhi_epi8(lead, trail);  // bytes 8-15 | 24-31
    const unsigned ascii = ~high;
    if (threes == 0) {
      store_packed_pairs(out, _mm256_castsi256_si128(pairs_a), ascii & 0xFF);
      store_packed_pairs(out + 16 - _mm_popcnt_u32(ascii & 0xFF), _mm256_castsi256_si128(pairs_b), (ascii >> 8) & 0xFF);
      store_packed_pairs(out + 32 - _mm_popcnt_u32(ascii & 0xFFFF), _mm256_extracti128_si256(pairs_a, 1),
                         (ascii >> 16) & 0xFF);
      store_packed_pairs(out + 48 - _mm_popcnt_u32(ascii & 0xFFFFFF), _mm256_extracti128_si256(pairs_b, 1),
                         ascii >> 24);
      out += 64 - _mm_popcnt_u32(ascii);
      continue;
    }
    // Eight bytes at a time; those with a three-byte form one by one.
    const __m128i groups[4] = {_mm256_castsi256_si128(pairs_a), _mm256_castsi256_si128(pairs_b),
                               _mm256_extracti128_si256(pairs_a, 1), _mm256_extracti128_si256(pairs_b, 1)};
    for (unsigned g = 0; g < 4; ++g) {
      if ((threes >> (8 * g) & 0xFF) == 0) {
        const unsigned ascii8 = ascii >> (8 * g) & 0xFF;
        store_packed_pairs(out, groups[g], ascii8);
        out += 16 - _mm_popcnt_u32(ascii8);
        continue;
      }
      for (std::size_t k = i + 8 * g; k < i + 8 * g + 8; ++k) {
        const Utf8Form& f = page.utf8[static_cast<unsigned char>(src[k])];
        std::memcpy(out, f.data(), 4);
        out += f[3];
      }
    }
  }
  return static_cast<std::size_t>(out - dst) + portable().page_to_utf8(page, src + i, n - i, out);
}

KESTRELON_AVX2 std::size_t page_to_utf8(const CodePage& page, const char* src, std::size_t n, char* dst) {
  const Rows lead_rows(page.utf8_lead, page.utf8_trail.irregular, 4),
      trail_rows(page.utf8_trail, page.utf8_lead.irregular, 4);
  int rows[8], count = 0;
  for (unsigned m = lead_rows.irregular; m != 0; m &= m - 1) rows[count++] = __builtin_ctz(m);
  switch (lead_rows.folded ? -1 : count) {
    case 0:
      return page_to_utf8_as<0>(page, lead_rows, trail_rows, rows, src, n, dst);
    case 1:
      return page_to_utf8_as<1>(page, lead_rows, trail_rows, rows, src, n, dst);
    case 2:
      return page_to_utf8_as<2>(page, lead_rows, trail_rows, rows, src, n, dst);
    case 3:
      return page_to_utf8_as<3>(page, lead_rows, trail_rows, rows, src, n, dst);
    case 4:
      return page_to_utf8_as<4>(page, lead_rows, trail_rows, rows, src, n, dst);
    default:
      return page_to_utf8_as<-1>(page, lead_rows, trail_rows, rows, src, n, dst);
  }
}

// ---- UTF-8 -> page ----------------------------------------------------------------------------------------------

// The rules are fixed for the whole loop.
template <bool kStrict>
KESTRELON_AVX2 Utf8ToPage utf8_to_page_as(const CodePage& page, bool substitute, const char* src, std::size_t n,
                                          char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const Rows cyrillic(page.cyrillic);
  const unsigned char* const two_byte_forms = page.two_byte_forms.data();  // kept apart from what the loop stores
  const char16_t* const to_unicode = page.to_unicode.data();
  char* out = dst;
  std::size_t i = 0, substituted = 0;
  const auto stop = [&](Status status) {
    return Utf8ToPage{{status, i}, static_cast<std::size_t>(out - dst), substituted};
  };
  while (n - i >= 64) {
    const __m256i x = load(src + i);
    const auto b7 = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if (b7 == 0) {
      store(out, x);
      out += 32;
      i += 32;
      continue;
    }
    const auto b6 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x, 1)));
    const auto b5 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x, 2)));
    const std::uint32_t trail = b7 & ~b6, lead2 = b7 & b6 & ~b5, lead3 = b7 & b6 & b5;
    // The vector path takes ASCII and two-byte forms, each trail right after its lead (by the standard's rules
    // not with leads 0xC0 and 0xC1, the overlong ones). It stops before the first sequence that breaks this, which
    // the plain rules then take alone, and leaves a lead in the last lane to the next block.
    std::uint32_t odd = lead3 | (trail ^ (lead2 << 1));
    if constexpr (kStrict) {
      const __m256i c0c1 = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                             _mm256_set1_epi8(static_cast<char>(0xC0)));
      odd |= static_cast<std::uint32_t>(_mm256_movemask_epi8(c0c1));
    }
    bool plain_next = odd != 0;
    unsigned take = _tzcnt_u32(odd | (lead2 & 0x80000000u));
    if (take > 0 && (lead2 >> (take - 1) & 1)) --take;  // an odd trail belongs to the lead before it

    // Letters of U+0400-U+047F (leads 0xD0, 0xD1) come from the page's Cyrillic table; other two-byte forms, and
    // letters the page lacks, one by one.
    const __m256i y = load(src + i + 1);
    const __m256i d0d1 = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                           _mm256_set1_epi8(static_cast<char>(0xD0)));
    const __m256i index = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(x, _mm256_set1_epi8(1)), 6),
                                          _mm256_and_si256(y, _mm256_set1_epi8(0x3F)));
    const __m256i letter = lookup(cyrillic, index);
    const __m256i found = _mm256_andnot_si256(_mm256_cmpeq_epi8(letter, _mm256_setzero_si256()), d0d1);
    __m256i v = _mm256_blendv_epi8(x, letter, found);
    std::uint32_t lanes = _bzhi_u32(~0u, take);
    const std::uint32_t others = lead2 & ~static_cast<std::uint32_t>(_mm256_movemask_epi8(found)) & lanes;
    if (others != 0) {
      alignas(32) unsigned char bytes[32];
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), v);
      for (std::uint32_t m = others; m != 0; m &= m - 1) {
        const auto p = static_cast<unsigned>(__builtin_ctz(m));
        const unsigned code = (s[i + p] & 0x1Fu) << 6 | (s[i + p + 1] & 0x3Fu);
        const unsigned char b = two_byte_forms[code];
        if (to_unicode[b] != code) {  // a look-alike or '?'
          if (!substitute) {          // the plain rules stop there
            take = p;
            lanes = _bzhi_u32(~0u, p);
            plain_next = true;
            break;
          }
          ++substituted;
        }
        bytes[p] = b;
      }
      v = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    out += store_kept(out, v, ~trail & lanes);
    i += take;
    if (plain_next) {
      // One sequence by the plain rules; at least 33 bytes follow, so none is cut off.
      const PlainStep step = utf8_to_page_step(page, kStrict ? Utf8Rules::kStrict : Utf8Rules::kLenient, substitute,
                                               last, s + i, n - i, out, substituted);
      if (step.length == 0) return stop(step.stop);
      ++out;
      i += step.length;
    }
  }
  const Utf8ToPage rest = portable().utf8_to_page(page, kStrict ? Utf8Rules::kStrict : Utf8Rules::kLenient, substitute,
                                                  src + i, n - i, out, last);
  return {{rest.result.status, i + rest.result.position},
          static_cast<std::size_t>(out - dst) + rest.written,
          substituted + rest.substituted};
}

KESTRELON_AVX2 Utf8ToPage utf8_to_page(const CodePage& page, Utf8Rules rules, bool substitute, const char* src,
                                       std::size_t n, char* dst, bool last) {
  return rules == Utf8Rules::kStrict ? utf8_to_page_as<true>(page, substitute, src, n, dst, last)
                                     : utf8_to_page_as<false>(page, substitute, src, n, dst, last);
}

// ---- UTF-16 -> UTF-8 --------------------------------------------------------------------------------------------

KESTRELON_AVX2 Utf16ToUtf8 utf16_to_utf8(bool big_endian, const char* src, std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  char* out = dst;
  std::size_t i = 0;
  // Blocks of 16 code units. While 64 bytes remain, the text still to come needs at least 16 more bytes than this
  // block can overwrite.
  while (n - i >= 64) {
    __m256i u = load(src + i);
    if (big_endian) u = _mm256_shuffle_epi8(u, swap);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ascii16 =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i short16 =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
    if (static_cast<unsigned>(_mm256_movemask_epi8(ascii16)) == ~0u) {
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, u), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
      out += 16;
      i += 32;
      continue;
    }
    if (static_cast<unsigned>(_mm256_movemask_epi8(short16)) != ~0u) {
      // Three-byte forms or surrogates: by the plain rules, sequence by sequence (a pair may end past the block).
      for (const std::size_t end = i + 32; i < end;) {
        const Sequence q = decode_utf16(big_endian, s + i, n - i);
        if (q.kind != Sequence::kGood) return {{Status::kMalformed, i}, static_cast<std::size_t>(out - dst)};
        out += encode_utf8(q.code, reinterpret_cast<unsigned char*>(out));
        i += q.length;
      }
      continue;
    }
    // Below 0x800: a lane's two bytes become the lead and the trail, or stay one ASCII byte.
    const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_set1_epi16(0xC0));
    const __m256i trail =
        _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80)), 8);
    const __m256i pairs = _mm256_blendv_epi8(_mm256_or_si256(lead, trail), u, ascii16);
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ascii16, zero)));
    const unsigned ascii = (mask & 0xFF) | (mask >> 8 & 0xFF00);
    store_packed_pairs(out, _mm256_castsi256_si128(pairs), ascii & 0xFF);
    store_packed_pairs(out + 16 - _mm_popcnt_u32(ascii & 0xFF), _mm256_extracti128_si256(pairs, 1), ascii >> 8);
    out += 32 - _mm_popcnt_u32(ascii);
    i += 32;
  }
  const Utf16ToUtf8 rest = portable().utf16_to_utf8(big_endian, src + i, n - i, out, last);
  return {{rest.result.status, i + rest.result.position}, static_cast<std::size_t>(out - dst) + rest.written};
}

// ---- The lenient UTF-8 check ------------------------------------------------------------------------------------

// Windows of 64 bytes. Where a window's bytes form sequences the way the standard's UTF-8 does (every lead byte
// 0xC0-0xFF followed by exactly the trail bytes 0x80-0xBF its bit 0x20 asks for, no other trail byte), the lenient
// rules read them the same way and take them; the trail bytes that the last leads expect from the next window are
// carried to it. Anything else (a trail byte standing as a lead, a fault) goes by the plain rules, from the start of
// the last sequence known to be taken to past the window's end.
KESTRELON_AVX2 inline std::uint64_t top_bits(__m256i lo, __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

KESTRELON_AVX2 std::size_t lenient_utf8_fault(const char* src, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = 0, taken = 0;  // taken: where a sequence starts, all before it taken
  std::uint64_t carry = 0;       // trail bytes expected at the window's first two bytes
  while (n - i >= 64) {
    const __m256i lo = load(src + i), hi = load(src + i + 32);
    const std::uint64_t high = top_bits(lo, hi);
    // Bits 0x40 and 0x20 of each byte, moved up to its top bit.
    const std::uint64_t b6 = top_bits(_mm256_add_epi8(lo, lo), _mm256_add_epi8(hi, hi));
    const std::uint64_t b5 = top_bits(_mm256_slli_epi16(lo, 2), _mm256_slli_epi16(hi, 2));
    const std::uint64_t lead = high & b6, three = lead & b5, trail = high & ~b6;
    if (!lenient_utf8_window(s, n, lead, three, trail, i, taken, carry)) return i;
  }
  return lenient_utf8_fault_from(s, taken, n);
}

}  // namespace

const Kernels* avx2() {
  const cpu::Features& f = cpu::features();
  const bool supported = f.avx2 && f.popcnt && f.bmi && f.bmi2;
  static constexpr Kernels kAvx2{"avx2",       recode,        page_to_utf8_size, page_to_utf8,
                                 utf8_to_page, utf16_to_utf8, lenient_utf8_fault};
  return supported ? &kAvx2 : nullptr;
}

}  // namespace conv::kernels
