// SPDX-License-Identifier: MIT
// The SIMD128 variant of the conversion loops, for the page's WebAssembly build where the browser has SIMD128 (the
// portable build leaves it out). Page -> UTF-8 goes sixteen bytes at a time: a block of ASCII is copied; otherwise
// the first and second bytes of each byte's UTF-8 form are looked up in the page's tables (eight swizzles over the
// rows of the upper half, which give 0 outside their own row), interleaved, and the second bytes of ASCII bytes
// squeezed out by one shuffle per half. A block with a three-byte form (a dash, a quote) goes byte by byte. The
// other conversions are the portable loops.

#include <wasm_simd128.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "conv/kernels.h"

namespace conv::kernels {
namespace {

// Entry m: for pairs (2j, 2j+1), j = 0..7, the indices of the bytes to keep, in order; bit j of m set: pair j is an
// ASCII byte, keep 2j only. Entries past the kept bytes are 0x80, which a swizzle turns into 0.
struct PairTable {
  alignas(16) std::array<std::array<unsigned char, 16>, 256> index{};
  constexpr PairTable() {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned out = 0;
      for (unsigned j = 0; j < 8; ++j) {
        index[m][out++] = static_cast<unsigned char>(2 * j);
        if (!(m >> j & 1)) index[m][out++] = static_cast<unsigned char>(2 * j + 1);
      }
      for (; out < 16; ++out) index[m][out] = 0x80;
    }
  }
};
constexpr PairTable kKeepPairs;

inline char* utf8_of_byte(const CodePage& page, unsigned char b, char* out) {
  const Utf8Form& f = page.utf8[b];
  std::memcpy(out, f.data(), 4);  // room: at least sixteen more bytes of output follow
  return out + f[3];
}

std::size_t page_to_utf8(const CodePage& page, const char* src, std::size_t n, char* dst) {
  v128_t lead[8], trail[8];
  for (int r = 0; r < 8; ++r) {
    lead[r] = wasm_v128_load(page.utf8_lead.plain.data() + 16 * r);
    trail[r] = wasm_v128_load(page.utf8_trail.plain.data() + 16 * r);
  }
  const v128_t lead_base = wasm_v128_load(page.utf8_lead.base.data());
  const v128_t lead_step = wasm_v128_load(page.utf8_lead.step.data());
  const v128_t trail_base = wasm_v128_load(page.utf8_trail.base.data());
  const v128_t trail_step = wasm_v128_load(page.utf8_trail.step.data());
  // Entry r: 0xFF when row r of either table follows no rule.
  alignas(16) std::array<unsigned char, 16> irregular_rows{};
  for (unsigned r = 0; r < 8; ++r)
    irregular_rows[r] = ((page.utf8_lead.irregular | page.utf8_trail.irregular) >> r & 1) ? 0xFF : 0;
  const v128_t irregular = wasm_v128_load(irregular_rows.data());
  const v128_t low7 = wasm_i8x16_splat(0x7F);
  const v128_t low4 = wasm_i8x16_splat(0x0F);
  const v128_t three = wasm_u8x16_splat(0xE0);
  char* out = dst;
  std::size_t i = 0;
  // Each store writes sixteen bytes, some of them past this block's output; with sixteen more input bytes to come
  // there are at least sixteen more output bytes, so no store passes the end of the output.
  for (; n - i >= 32; i += 16) {
    const v128_t v = wasm_v128_load(src + i);
    const std::uint32_t upper = wasm_i8x16_bitmask(v);
    if (upper == 0) {
      wasm_v128_store(out, v);
      out += 16;
      continue;
    }
    const v128_t k = wasm_v128_and(v, low7);
    const v128_t row = wasm_u8x16_shr(k, 4);
    const v128_t is_upper = wasm_i8x16_lt(v, wasm_i8x16_splat(0));
    v128_t l, t;
    if (!wasm_v128_any_true(wasm_v128_and(is_upper, wasm_i8x16_swizzle(irregular, row)))) {
      // Every upper byte in a row that is a run or one value (a page's letters): two swizzles on the row number.
      const v128_t column = wasm_v128_and(k, low4);
      l = wasm_i8x16_add(wasm_i8x16_swizzle(lead_base, row), wasm_v128_and(column, wasm_i8x16_swizzle(lead_step, row)));
      t = wasm_i8x16_add(wasm_i8x16_swizzle(trail_base, row),
                         wasm_v128_and(column, wasm_i8x16_swizzle(trail_step, row)));
    } else {
      l = wasm_i8x16_swizzle(lead[0], k);
      t = wasm_i8x16_swizzle(trail[0], k);
      for (int r = 1; r < 8; ++r) {
        const v128_t kr = wasm_i8x16_sub(k, wasm_i8x16_splat(static_cast<std::int8_t>(16 * r)));
        l = wasm_v128_or(l, wasm_i8x16_swizzle(lead[r], kr));
        t = wasm_v128_or(t, wasm_i8x16_swizzle(trail[r], kr));
      }
    }
    if (wasm_v128_any_true(wasm_v128_and(is_upper, wasm_u8x16_ge(l, three)))) {
      for (std::size_t j = i; j < i + 16; ++j) out = utf8_of_byte(page, static_cast<unsigned char>(src[j]), out);
      continue;
    }
    l = wasm_v128_bitselect(l, v, is_upper);
    const v128_t first = wasm_i8x16_shuffle(l, t, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t second = wasm_i8x16_shuffle(l, t, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const unsigned ascii_low = ~upper & 0xFF, ascii_high = (~upper >> 8) & 0xFF;
    wasm_v128_store(out, wasm_i8x16_swizzle(first, wasm_v128_load(kKeepPairs.index[ascii_low].data())));
    out += 16 - __builtin_popcount(ascii_low);
    wasm_v128_store(out, wasm_i8x16_swizzle(second, wasm_v128_load(kKeepPairs.index[ascii_high].data())));
    out += 16 - __builtin_popcount(ascii_high);
  }
  out += portable().page_to_utf8(page, src + i, n - i, out);
  return static_cast<std::size_t>(out - dst);
}

}  // namespace

const Kernels* simd128() {
  static const Kernels kSimd128{"simd128",
                                portable().recode,
                                portable().page_to_utf8_size,
                                page_to_utf8,
                                portable().utf8_to_page,
                                portable().utf16_to_utf8,
                                portable().lenient_utf8_fault};
  return &kSimd128;
}

}  // namespace conv::kernels
