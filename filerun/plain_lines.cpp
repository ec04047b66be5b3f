/*
 * Finds the run of whole plain lines at the start of a block by scanning it in 64-byte chunks,
 * each turned into one bitmask of its LFs and one of its odd bytes. FindWith walks the chunks with
 * one chunk routine, keeps only the LFs before the first odd byte and stops after that chunk.
 * Variants lists the byte-by-byte routine and, on x86-64, the AVX2 and AVX-512 ones the processor
 * supports; FindPlainLines takes the last of them once and keeps it.
 */
#include "filerun/plain_lines.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <vector>

namespace {

constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kCtrlZ = 0x1A;

// What a 64-byte chunk holds: its LFs, and the bytes that end the plain lines before them (a Ctrl-Z, a CR not
// followed by an LF).
struct Chunk {
  std::uint64_t lf;
  std::uint64_t odd;
};

// Bytes p[0..n) (n <= 64); p[n] is read when n < `avail`, the bytes after p that exist.
Chunk ChunkBytewise(const unsigned char* p, std::size_t n, std::size_t avail) {
  Chunk c{0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    // A CR in the chunk's last place is judged by the next chunk's first byte; a CR at the very
    // end of the bytes has no LF to see and counts as odd.
    const bool next_lf = i + 1 < avail && p[i + 1] == kLf;
    c.lf |= std::uint64_t{p[i] == kLf} << i;
    c.odd |= std::uint64_t{p[i] == kCtrlZ || (p[i] == kCr && !next_lf)} << i;
  }
  return c;
}

#if defined(__x86_64__)
#define KESTRELON_AVX512BW __attribute__((target("avx512f,avx512bw,bmi,bmi2")))

KESTRELON_AVX512BW Chunk ChunkAvx512(const unsigned char* p, std::size_t n, std::size_t avail) {
  const __mmask64 in = _bzhi_u64(~0ULL, static_cast<unsigned>(n));
  // The second load covers p[1..] only as far as bytes exist, so it never reads past the block;
  // masked-out lanes are zero and never match LF.
  const __mmask64 next = _bzhi_u64(~0ULL, static_cast<unsigned>(std::min<std::size_t>(avail - 1, 64)));
  const __m512i x = _mm512_maskz_loadu_epi8(in, p);
  const __m512i y = _mm512_maskz_loadu_epi8(next, p + 1);
  const __mmask64 lf = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kLf));
  const __mmask64 cr = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kCr));
  const __mmask64 z = _mm512_mask_cmpeq_epi8_mask(in, x, _mm512_set1_epi8(kCtrlZ));
  const __mmask64 before_lf = _mm512_cmpeq_epi8_mask(y, _mm512_set1_epi8(kLf));
  return {lf, z | (cr & ~before_lf)};
}

__attribute__((target("avx2"))) std::uint64_t Equal32(__m256i v, unsigned char b) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)))));
}

__attribute__((target("avx2"))) Chunk ChunkAvx2(const unsigned char* p, std::size_t n, std::size_t avail) {
  // The unmasked loads of p + 1 reach p[64], so they need a full chunk and one more byte; shorter
  // tails go byte by byte.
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

#endif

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
    // odd & -odd isolates the lowest odd bit; minus one keeps the bits below it, e.g. odd 0b1000
    // keeps LFs at bits 0 to 2.
    if (c.odd != 0) lf &= (c.odd & -c.odd) - 1;  // the LFs before the first odd byte
    ends[word] = lf;
    // 64 minus the leading zeros is one past the highest LF: an LF at bit 6 of word 0 gives 7.
    if (lf != 0) taken = at + 64 - static_cast<std::size_t>(__builtin_clzll(lf));
    if (c.odd != 0) {
      // Nothing after an odd byte is plain, but this chunk's word is kept before the rest are
      // zeroed.
      ++word;
      break;
    }
  }
  // Fills through word n / 64, so all n / 64 + 1 words are written even when the scan stops early.
  std::fill(ends + word, ends + n / 64 + 1, std::uint64_t{0});
  return taken;
}

const std::vector<FindPlainLinesFn>& Variants() {
  static const std::vector<FindPlainLinesFn> variants = [] {
    std::vector<FindPlainLinesFn> list{FindWith<ChunkBytewise>};
#if defined(__x86_64__)
    __builtin_cpu_init();  // static initialisers may run before the library's own
    if (__builtin_cpu_supports("avx2")) list.push_back(FindWith<ChunkAvx2>);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2"))
      list.push_back(FindWith<ChunkAvx512>);
#endif
    return list;
  }();
  return variants;
}

}  // namespace

std::size_t FindPlainLines(std::string_view bytes, std::uint64_t* ends) {
  // Chosen on the first call only; later calls reuse it.
  static const FindPlainLinesFn best = Variants().back();
  return best(bytes, ends);
}

std::span<const FindPlainLinesFn> FindPlainLinesVariants() { return Variants(); }
