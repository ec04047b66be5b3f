// The AVX2 variant, chosen at run time on processors that have it. Blocks of 32 bytes; what the vector path does
// not handle (a character with a three-byte UTF-8 form, a malformed sequence) goes through the plain loop, which
// also does the last bytes of the input.

#include "conv/kernels.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "conv/cp1251.h"

#define KESTRELON_AVX2 __attribute__((target("avx2,popcnt,bmi")))

namespace conv_kernels {
namespace {

// ---- tables for the vector path ---------------------------------------------------------------------------------

// Compaction of eight bytes: entry m lists, for the low eight lanes, the indices of the bytes whose bit in m is set,
// in order; the rest of the entry repeats the last index.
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
      for (; out < 16; ++out) index[m][out] = 0x80;  // gives 0
    }
  }
};
constexpr PackTable kKeepBytes(false);
constexpr PackTable kKeepPairs(true);

// UTF-8 forms of Windows-1251 bytes 0x80-0xBF for the vector path: first and second byte of the two-byte ones,
// and for each low half, which high halves (bit 0 for 0x8_, ..., bit 3 for 0xB_) give a three-byte form.
struct HighTables {
  alignas(16) std::array<unsigned char, 64> lead{}, trail{};
  alignas(16) std::array<unsigned char, 16> three_by_low{};
  constexpr HighTables() {
    for (unsigned k = 0; k < 64; ++k) {
      const Utf8Form& f = kCp1251ToUtf8[0x80 + k];
      lead[k] = f[0];
      trail[k] = f[1];
      if (f[3] == 3) three_by_low[k & 15] = static_cast<unsigned char>(three_by_low[k & 15] | (1u << (k >> 4)));
    }
  }
};
constexpr HighTables kHigh;

KESTRELON_AVX2 inline __m256i broadcast16(const unsigned char* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

KESTRELON_AVX2 inline __m256i high_nibble(__m256i x) {
  return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}

// ---- recoding ---------------------------------------------------------------------------------------------------

KESTRELON_AVX2 void recode(const std::array<unsigned char, 128>& table, const char* src, std::size_t n, char* dst) {
  __m256i rows[8];
  for (int k = 0; k < 8; ++k) rows[k] = broadcast16(table.data() + 16 * k);
  const __m256i low_mask = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i r = x;
    if (_mm256_movemask_epi8(x) != 0) {
      const __m256i lo = _mm256_and_si256(x, low_mask);
      const __m256i hi = high_nibble(x);
      for (int k = 0; k < 8; ++k) {
        const __m256i sel = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(8 + k)));
        r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(rows[k], lo), sel);
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  portable().recode(table, src + i, n - i, dst + i);
}

// ---- Windows-1251 -> UTF-8 --------------------------------------------------------------------------------------

// Mask of the bytes 0x80-0xBF whose UTF-8 form has three bytes.
KESTRELON_AVX2 inline __m256i three_byte_forms(__m256i x, __m256i three_by_low, __m256i bit_of_high) {
  const __m256i lo = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
  const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(three_by_low, lo), _mm256_shuffle_epi8(bit_of_high, high_nibble(x)));
  return _mm256_xor_si256(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

KESTRELON_AVX2 std::size_t norm_utf8_size(const char* src, std::size_t n) {
  const __m256i three_by_low = broadcast16(kHigh.three_by_low.data());
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0);
  std::size_t size = 0, i = 0;
  for (; n - i >= 32; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(x));
    size += 32;
    if (high == 0) continue;
    size += static_cast<std::size_t>(_mm_popcnt_u32(high));
    size += static_cast<std::size_t>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(three_byte_forms(x, three_by_low, bit_of_high)))));
  }
  return size + portable().norm_utf8_size(src + i, n - i);
}

KESTRELON_AVX2 inline void store_packed_pairs(char* out, __m128i pairs, unsigned ascii8) {
  const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepPairs.index[ascii8].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, index));
}

KESTRELON_AVX2 std::size_t norm_utf8(const char* src, std::size_t n, char* dst) {
  const __m256i three_by_low = broadcast16(kHigh.three_by_low.data());
  const __m256i bit_of_high = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0,  //
                                               0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 0, 0, 0, 0);
  __m256i lead_rows[4], trail_rows[4];
  for (int k = 0; k < 4; ++k) {
    lead_rows[k] = broadcast16(kHigh.lead.data() + 16 * k);
    trail_rows[k] = broadcast16(kHigh.trail.data() + 16 * k);
  }
  char* out = dst;
  std::size_t i = 0;
  // While 64 bytes remain, the text still to come needs at least 32 more bytes than this block can overwrite.
  for (; n - i >= 64; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(x));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
      out += 32;
      continue;
    }
    if (_mm256_movemask_epi8(three_byte_forms(x, three_by_low, bit_of_high)) != 0) {
      for (std::size_t k = i; k < i + 32; ++k) {
        const Utf8Form& f = kCp1251ToUtf8[static_cast<unsigned char>(src[k])];
        std::memcpy(out, f.data(), 4);
        out += f[3];
      }
      continue;
    }
    // Letters 0xC0-0xEF are D0 90-BF, 0xF0-0xFF are D1 80-8F; 0x80-0xBF come from the tables.
    const __m256i lo = _mm256_and_si256(x, _mm256_set1_epi8(0x0F));
    const __m256i hi = high_nibble(x);
    __m256i lead = x, trail = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
      const __m256i sel = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8(static_cast<char>(8 + k)));
      lead = _mm256_blendv_epi8(lead, _mm256_shuffle_epi8(lead_rows[k], lo), sel);
      trail = _mm256_blendv_epi8(trail, _mm256_shuffle_epi8(trail_rows[k], lo), sel);
    }
    const __m256i letter = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(0xC0))), x);
    const __m256i late = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(0xF0))), x);
    const __m256i letter_lead = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(0xD0)), late);  // D0 or D1
    const __m256i letter_trail = _mm256_sub_epi8(
        x, _mm256_blendv_epi8(_mm256_set1_epi8(0x30), _mm256_set1_epi8(0x70), late));
    lead = _mm256_blendv_epi8(lead, letter_lead, letter);
    trail = _mm256_blendv_epi8(trail, letter_trail, letter);

    const __m256i pairs_a = _mm256_unpacklo_epi8(lead, trail);  // bytes 0-7 | 16-23
    const __m256i pairs_b = _mm256_unpackhi_epi8(lead, trail);  // bytes 8-15 | 24-31
    const unsigned ascii = ~high;
    store_packed_pairs(out, _mm256_castsi256_si128(pairs_a), ascii & 0xFF);
    store_packed_pairs(out + 16 - _mm_popcnt_u32(ascii & 0xFF), _mm256_castsi256_si128(pairs_b), (ascii >> 8) & 0xFF);
    store_packed_pairs(out + 32 - _mm_popcnt_u32(ascii & 0xFFFF), _mm256_extracti128_si256(pairs_a, 1),
                       (ascii >> 16) & 0xFF);
    store_packed_pairs(out + 48 - _mm_popcnt_u32(ascii & 0xFFFFFF), _mm256_extracti128_si256(pairs_b, 1), ascii >> 24);
    out += 64 - _mm_popcnt_u32(ascii);
  }
  return static_cast<std::size_t>(out - dst) + portable().norm_utf8(src + i, n - i, out);
}

// ---- UTF-8 -> Windows-1251 --------------------------------------------------------------------------------------

KESTRELON_AVX2 inline void store_packed_bytes(char* out, __m128i bytes, unsigned keep8) {
  const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kKeepBytes.index[keep8].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, index));
}

// The plain loop over whole sequences from `i` until one ends at or past `end`; the input runs on past `end`
// far enough that no sequence is cut off.
inline bool decode_plain(const unsigned char* s, std::size_t& i, std::size_t end, char*& out) {
  while (i < end) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
      ++i;
    } else if (!opens_three(b)) {
      if (!is_trail(s[i + 1])) return false;
      *out++ = static_cast<char>(kWideToCp1251[((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)]);
      i += 2;
    } else {
      if (!is_trail(s[i + 1]) || !is_trail(s[i + 2])) return false;
      *out++ = static_cast<char>(kWideToCp1251[((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu)]);
      i += 3;
    }
  }
  return true;
}

KESTRELON_AVX2 Utf8StepResult utf8_norm(const char* src, std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  char* out = dst;
  std::size_t i = 0;
  // A lead in the last lane of a block is converted there, from the byte after the block; `carry` tells the next
  // block that its first byte is that lead's trail.
  std::uint32_t carry = 0;
  const auto refused_at = [&](std::size_t at) { return Utf8StepResult{at, static_cast<std::size_t>(out - dst), true}; };
  while (n - i >= 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const auto b7 = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if ((b7 | carry) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
      out += 32;
      i += 32;
      continue;
    }
    const auto b6 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x, 1)));
    const auto b5 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(x, 2)));
    const std::uint32_t trail = b7 & ~b6, lead2 = b7 & b6 & ~b5, lead3 = b7 & b6 & b5;
    // The vector path takes ASCII and two-byte forms with leads 0xC0-0xDF, each trail right after its lead. It
    // stops before the first sequence that breaks this (a three-byte form, a trail byte standing as a lead, a
    // malformed sequence), which the plain loop then takes alone.
    const std::uint32_t odd = lead3 | (trail ^ ((lead2 << 1) | carry));
    if (odd & carry) return refused_at(i - 1);  // the previous block's last lead has no trail
    unsigned take = 32;
    if (odd != 0) {
      take = static_cast<unsigned>(__builtin_ctz(odd));
      if (take > 0 && (lead2 >> (take - 1) & 1)) --take;  // the odd trail belongs to the lead before it
    }
    if (take > 0) {
      const std::uint32_t lanes_taken = take == 32 ? ~0u : (1u << take) - 1;
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
      // D0 90-BF is 0xC0-0xEF, D1 80-8F is 0xF0-0xFF; other two-byte forms are looked up one by one.
      const __m256i d0 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xD0)));
      const __m256i d1 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xD1)));
      const __m256i ge90 = _mm256_cmpeq_epi8(_mm256_max_epu8(y, _mm256_set1_epi8(static_cast<char>(0x90))), y);
      const __m256i good = _mm256_or_si256(_mm256_and_si256(d0, ge90), _mm256_andnot_si256(ge90, d1));
      const __m256i letter = _mm256_add_epi8(
          y, _mm256_or_si256(_mm256_and_si256(d0, _mm256_set1_epi8(0x30)), _mm256_and_si256(d1, _mm256_set1_epi8(0x70))));
      __m256i v = _mm256_blendv_epi8(x, letter, good);
      const std::uint32_t others = lead2 & ~static_cast<std::uint32_t>(_mm256_movemask_epi8(good)) & lanes_taken;
      if (others != 0) {
        alignas(32) unsigned char lanes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        for (std::uint32_t m = others; m != 0; m &= m - 1) {
          const unsigned p = static_cast<unsigned>(__builtin_ctz(m));
          lanes[p] = kWideToCp1251[((s[i + p] & 0x1Fu) << 6) | (s[i + p + 1] & 0x3Fu)];
        }
        v = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
      }
      const std::uint32_t keep = ~trail & lanes_taken;
      const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
      store_packed_bytes(out, low, keep & 0xFF);
      store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFF), _mm_srli_si128(low, 8), (keep >> 8) & 0xFF);
      store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFFFF), high, (keep >> 16) & 0xFF);
      store_packed_bytes(out + _mm_popcnt_u32(keep & 0xFFFFFF), _mm_srli_si128(high, 8), keep >> 24);
      out += _mm_popcnt_u32(keep);
    }
    if (odd == 0) {
      i += 32;
      carry = lead2 >> 31;
    } else {
      i += take;
      carry = 0;
      if (!decode_plain(s, i, i + 1, out)) return refused_at(i);
    }
  }
  if (carry) {
    if (!is_trail(s[i])) return refused_at(i - 1);
    ++i;
  }
  const std::size_t written = static_cast<std::size_t>(out - dst);
  const Utf8StepResult rest = portable().utf8_norm(src + i, n - i, out, last);
  return {i + rest.read, written + rest.written, rest.refused};
}

}  // namespace

const Kernels* avx2() {
  static const bool supported =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  static constexpr Kernels kAvx2{"avx2", recode, norm_utf8_size, norm_utf8, utf8_norm};
  return supported ? &kAvx2 : nullptr;
}

}  // namespace conv_kernels
