// SPDX-License-Identifier: MIT
#include "detect/regions.h"

#include <algorithm>

#include "detect/scan.h"

namespace detect {

namespace {

constexpr std::size_t kSamples = 16;  // at most this many samples of a large input
constexpr std::size_t kLeadIn = 64;   // the first sample begins this much before the first unusual byte

// True for 0xD8–0xDB, the byte that holds a high surrogate's top bits.
bool high_surrogate_byte(unsigned char b) { return (b & 0xFC) == 0xD8; }

// The first clean cut at or after `at`, or n: see regions_of.
std::size_t clean_cut(const unsigned char* p, std::size_t n, std::size_t at) {
  // Rounded up to even: 257 becomes 258. For little-endian, a high surrogate's top byte would be
  // p[cut - 1], which is already required to be ASCII.
  for (std::size_t cut = at + (at & 1); cut < n; cut += 2)
    if (p[cut] < 0x80 && p[cut - 1] < 0x80 && !high_surrogate_byte(p[cut - 2])) return cut;
  return n;
}

}  // namespace

std::vector<Region> regions_of(const unsigned char* p, std::size_t n) {
  std::vector<Region> regions;
  regions_of(p, n, regions);
  return regions;
}

void regions_of(const unsigned char* p, std::size_t n, std::vector<Region>& regions) {
  regions.clear();
  if (n <= kWholeInput) {
    std::size_t begin = 0, piece = kFirstPiece;
    do {
      // With n = 1000, the cuts fall at or after 256 and 768; the rest fits the third piece of
      // 1024.
      const std::size_t end = n - begin <= piece ? n : clean_cut(p, n, begin + piece);
      regions.push_back({begin, end, true, true, begin != 0});
      begin = end;
      piece = std::min(2 * piece, kPiece);
    } while (begin < n);
    return;
  }
  std::size_t start = first_unusual_byte(p, n);
  // The lead-in and the rounding apply together: a first unusual byte at 1001 gives a start of
  // 936.
  start = start == n ? 0 : (start > kLeadIn ? start - kLeadIn : 0) & ~std::size_t{1};
  const std::size_t last = (n - kPiece) & ~std::size_t{1};
  // Nothing unusual before the last sample: one region from start to the end.
  if (start >= last) {
    regions.push_back({start, n, start == 0, true, false});
    return;
  }
  const std::size_t gap_begin = std::min(start + kPiece, last), gap = last - gap_begin;
  regions.push_back({start, gap_begin, start == 0, false, false});
  regions.push_back({last, n, false, true, false});
  // Ceiling of gap / kPiece, at most 14. A gap of 10000 gets 3 consecutive samples, the third cut
  // short at `last`.
  const std::size_t inner = std::min(kSamples - 2, (gap + kPiece - 1) / kPiece);
  // A gap of 1000000 gets 14 samples 76608 apart, so the last one ends exactly at `last`.
  const std::size_t spacing = gap <= inner * kPiece ? kPiece : (gap - kPiece) / std::max<std::size_t>(inner - 1, 1);
  for (std::size_t k = 0; k < inner; ++k) {
    const std::size_t begin = gap_begin + (spacing * k & ~std::size_t{1});
    regions.push_back({begin, std::min(begin + kPiece, last), false, false, false});
  }
}

}  // namespace detect
