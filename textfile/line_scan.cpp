// SPDX-License-Identifier: MIT
#include "textfile/line_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <vector>

#include "cpu/features.h"

namespace textfile {

namespace {

// The three bytes that StopsLine accepts. Every kernel below compares against these same values,
// so all variants mark the same bytes.
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;

// ---- marking the bytes that may stop a line -------------------------------------------------------------------

std::uint64_t StopMaskBytewise(const unsigned char* p, std::size_t n) {
  std::uint64_t mask = 0;
  // n must not exceed 64, because a shift of 64 or more is undefined. Bits at and above n stay
  // zero, which MarkLineStops relies on for its tail word.
  for (std::size_t i = 0; i < n; ++i) mask |= std::uint64_t{StopsLine(p[i])} << i;
  return mask;
}

void MarkStopsPortable(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  // Only whole 64-byte blocks come here, one output word per block.
  for (std::size_t b = 0; b < blocks; ++b, p += 64) out[b] = StopMaskBytewise(p, 64);
}

// ---- the plain lines of a block --------------------------------------------------------------------------------

// What a 64-byte chunk holds: its LFs, and the bytes that end the plain lines before them (a Ctrl-Z, a CR not
// followed by an LF).
struct Chunk {
  // Bit i is set when byte i is an LF.
  std::uint64_t lf;
  // Bit i is set when byte i is a Ctrl-Z, or a CR whose next byte is not an LF.
  std::uint64_t odd;
};

// Bytes p[0..n) (n <= 64); p[n] is read when n < `avail`, the bytes after p that exist.
Chunk ChunkBytewise(const unsigned char* p, std::size_t n, std::size_t avail) {
  Chunk c{0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    // A CR on the last existing byte counts as odd, since no LF can follow it. When n is 64 and
    // more bytes exist, the next chunk's first byte decides.
    const bool next_lf = i + 1 < avail && p[i + 1] == kLf;
    c.lf |= std::uint64_t{p[i] == kLf} << i;
    c.odd |= std::uint64_t{p[i] == kCtrlZ || (p[i] == kCr && !next_lf)} << i;
  }
  return c;
}

template <Chunk (*kChunk)(const unsigned char*, std::size_t, std::size_t)>
std::size_t FindWith(std::string_view bytes, std::uint64_t* ends) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t taken = 0;  // up to the last LF of the plain lines found so far
  std::size_t word = 0;
  for (; word * 64 < n; ++word) {
    const std::size_t at = word * 64;
    const Chunk c = kChunk(p + at, std::min<std::size_t>(n - at, 64), n - at);
    std::uint64_t lf = c.lf;
    // For example, odd = 0b10100: the lowest set bit is 0b100, and minus 1 gives 0b011, so only
    // the LFs at bits 0 and 1 survive.
    if (c.odd != 0) lf &= (c.odd & -c.odd) - 1;  // the LFs before the first odd byte
    ends[word] = lf;
    // This is one past the highest LF kept. For "ab\r\ncd\n\re", the CR at byte 7 is odd, so the
    // LFs at bits 3 and 6 stay; clz is 57, and taken = 64 - 57 = 7.
    if (lf != 0) taken = at + 64 - static_cast<std::size_t>(__builtin_clzll(lf));
    // Everything after the first odd byte is left unmarked. The ++word makes the fill start after
    // the word just written.
    if (c.odd != 0) {
      ++word;
      break;
    }
  }
  // This zeroes the words not written, up to n / 64 inclusive. For n = 128 the loop ends at word
  // 2, so word 2 is cleared; for n = 130 it ends at 3, and nothing is left to clear.
  std::fill(ends + word, ends + n / 64 + 1, std::uint64_t{0});
  return taken;
}

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
std::uint64_t Equal16(__m128i v, unsigned char b) {
  // Each of the 16 bits is one byte lane. The value is held in 64 bits so callers can shift it by
  // up to 48.
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)))));
}

void MarkStopsSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    std::uint64_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      mask |= (Equal16(v, kLf) | Equal16(v, kCr) | Equal16(v, kCtrlZ)) << 16 * q;
    }
    out[b] = mask;
  }
}

Chunk ChunkSse2(const unsigned char* p, std::size_t n, std::size_t avail) {
  // The shifted load reads p[64], so the vector path needs one byte past the chunk. Short or final
  // chunks go bytewise, which also makes a final CR odd.
  if (n < 64 || avail < 65) return ChunkBytewise(p, n, avail);
  std::uint64_t lf = 0, cr = 0, z = 0, before_lf = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    // Lane i of y is p[i + 1], so bit i of before_lf means the byte after byte i is an LF.
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q + 1));
    lf |= Equal16(x, kLf) << 16 * q;
    cr |= Equal16(x, kCr) << 16 * q;
    z |= Equal16(x, kCtrlZ) << 16 * q;
    before_lf |= Equal16(y, kLf) << 16 * q;
  }
  return {lf, z | (cr & ~before_lf)};
}

#define KESTRELON_AVX2 __attribute__((target("avx2")))

KESTRELON_AVX2 std::uint64_t Equal32(__m256i v, unsigned char b) {
  // movemask returns an int whose sign bit is the top lane. The uint32_t cast keeps bits 32 to 63
  // clear when the value is widened.
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)))));
}

KESTRELON_AVX2 void MarkStopsAvx2(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    std::uint64_t mask = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      mask |= (Equal32(v, kLf) | Equal32(v, kCr) | Equal32(v, kCtrlZ)) << 32 * half;
    }
    out[b] = mask;
  }
}

KESTRELON_AVX2 Chunk ChunkAvx2(const unsigned char* p, std::size_t n, std::size_t avail) {
  if (n < 64 || avail < 65) return ChunkBytewise(p, n, avail);
  std::uint64_t lf = 0, cr = 0, z = 0, before_lf = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half + 1));
    lf |= Equal32(x, kLf) << 32 * half;
    cr |= Equal32(x, kCr) << 32 * half;
    z |= Equal32(x, kCtrlZ) << 32 * half;
    before_lf |= Equal32(y, kLf) << 32 * half;
  }
  return {lf, z | (cr & ~before_lf)};
}

#define KESTRELON_AVX512BW __attribute__((target("avx512f,avx512bw,bmi,bmi2")))

KESTRELON_AVX512BW void MarkStopsAvx512(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    const __m512i x = _mm512_loadu_si512(p);
    out[b] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(kLf)) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(kCr)) |
             _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(kCtrlZ));
  }
}

KESTRELON_AVX512BW Chunk ChunkAvx512(const unsigned char* p, std::size_t n, std::size_t avail) {
  // The low n bits are set, and n = 64 gives all ones. The masked load reads only those bytes, so
  // no fallback is needed near the end.
  const __mmask64 in = _bzhi_u64(~0ULL, static_cast<unsigned>(n));
  // This covers p[1] up to the last existing byte, at most 64 of them. Unloaded lanes are zero, so
  // a final CR has no before_lf bit and counts as odd.
  const __mmask64 next = _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(avail - 1, 64)));
  const __m512i x = _mm512_maskz_loadu_epi8(in, p);
  const __m512i y = _mm512_maskz_loadu_epi8(next, p + 1);
  const __mmask64 lf = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kLf));
  const __mmask64 cr = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kCr));
  const __mmask64 z = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kCtrlZ));
  const __mmask64 before_lf = _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8(kLf));
  return {lf, z | (cr & ~before_lf)};
}

#endif

// The list is built once, on the first call. Variants are appended in order of the features they
// need, so back() is the most capable one this processor supports.
const std::vector<LineScan>& Variants() {
  static const std::vector<LineScan> variants = [] {
    std::vector<LineScan> list{{"portable", MarkStopsPortable, FindWith<ChunkBytewise>}};
#if defined(__x86_64__)
    list.push_back({"sse2", MarkStopsSse2, FindWith<ChunkSse2>});
    const cpu::Features& f = cpu::features();
    if (f.avx2) list.push_back({"avx2", MarkStopsAvx2, FindWith<ChunkAvx2>});
    // These four features are exactly the target attribute ChunkAvx512 and MarkStopsAvx512 are
    // compiled for; _bzhi_u64 needs bmi2.
    if (f.avx512f && f.avx512bw && f.bmi && f.bmi2)
      list.push_back({"avx512bw", MarkStopsAvx512, FindWith<ChunkAvx512>});
#endif
    return list;
  }();
  return variants;
}

// nullptr means no override, and callers then take Variants().back().
std::atomic<const LineScan*> g_chosen{nullptr};

}  // namespace

// The span views the function-local static vector, so it stays valid for the life of the process.
std::span<const LineScan> LineScans() { return Variants(); }

const LineScan& CurrentLineScan() {
  // This acquire load pairs with the acq_rel exchange in UseLineScan.
  const LineScan* chosen = g_chosen.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : Variants().back();
}

const LineScan* UseLineScan(const LineScan* scan) {
  // A previous nullptr is reported as the default variant's address, so a caller can hand it back
  // to restore the same behaviour.
  const LineScan* before = g_chosen.exchange(scan, std::memory_order_acq_rel);
  return before != nullptr ? before : &Variants().back();
}

void MarkLineStops(const unsigned char* p, std::size_t n, std::uint64_t* out) {
  // out needs full + (rest != 0) + 1 words. For n = 130 that is words 0 and 1 from the variant,
  // word 2 for the tail and word 3 zeroed; for n = 128 it is words 0 and 1, then word 2 zeroed.
  const std::size_t full = n / 64;
  CurrentLineScan().mark_stops(p, full, out);
  const std::size_t rest = n % 64;
  if (rest != 0) out[full] = StopMaskBytewise(p + full * 64, rest);
  out[full + (rest != 0)] = 0;
}

}  // namespace textfile
