// SPDX-License-Identifier: MIT
#include "conv/line_ends.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace conv {
namespace {

// Values of a code unit as `at` reads it, so one constant serves bytes and UTF-16 units of either
// byte order.
constexpr unsigned kCr = 0x0D;
constexpr unsigned kLf = 0x0A;

// Code units as the loops below see them: read, written and looked for.
struct Bytes {
  static constexpr std::size_t kSize = 1;
  static unsigned at(const unsigned char* p) { return p[0]; }
  static void put(unsigned char* out, unsigned unit) { out[0] = static_cast<unsigned char>(unit); }
  // The index of the first unit of p[0..n) that is `unit`, else n.
  static std::size_t find(const unsigned char* p, std::size_t n, unsigned unit) {
    const void* hit = std::memchr(p, static_cast<int>(unit), n);
    return hit == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
  }
};

// kBigEndian picks which byte of a unit holds its high 8 bits: bytes 0x0A 0x00 read as 0x000A
// little-endian and as 0x0A00 big-endian.
template <bool kBigEndian>
struct Utf16 {
  static constexpr std::size_t kSize = 2;
  static unsigned at(const unsigned char* p) { return kBigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; }
  static void put(unsigned char* out, unsigned unit) {
    out[kBigEndian ? 0 : 1] = static_cast<unsigned char>(unit >> 8);
    out[kBigEndian ? 1 : 0] = static_cast<unsigned char>(unit);
  }
  // As in Bytes::find, n and the result count code units, not bytes; reading at 2 * i keeps every
  // match on a unit boundary.
  static std::size_t find(const unsigned char* p, std::size_t n, unsigned unit) {
    std::size_t i = 0;
    while (i < n && at(p + 2 * i) != unit) ++i;
    return i;
  }
};

// How many of the 16-byte blocks p[0..16 blocks) match `pattern`, lane by lane; `lanes16` compares 16-bit lanes,
// whose matches then count twice.
#ifdef __SSE2__
std::uint64_t count_matches(const unsigned char* p, std::size_t blocks, __m128i pattern, bool lanes16) {
  std::uint64_t total = 0;
  while (blocks > 0) {
    // A byte lane counts at most 255 matches before it is added up.
    const std::size_t run = blocks < 255 ? blocks : 255;
    __m128i counts = _mm_setzero_si128();
    for (std::size_t k = 0; k < run; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      // A matching lane compares to all ones, which is -1 in each of its bytes, so subtracting it
      // adds 1 to each byte's count.
      counts = _mm_sub_epi8(counts, lanes16 ? _mm_cmpeq_epi16(block, pattern) : _mm_cmpeq_epi8(block, pattern));
    }
    // Summing absolute differences against zero adds the 8 byte counts of each half into a 64-bit
    // lane; both halves go into the total.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    p += 16 * run;
    blocks -= run;
  }
  // A matching 16-bit lane sets both of its bytes, so each match was counted twice: 3 LF units
  // give 6 byte counts and a result of 3.
  return lanes16 ? total / 2 : total;
}
#endif

}  // namespace

LineEndWriter::LineEndWriter(LineEnds style, Units units) : style_(style), units_(units) {}

// kUtf16Be leaves the switch and reaches the big-endian call after it, so every path returns.
std::size_t LineEndWriter::feed(std::string_view piece, char* out) {
  switch (units_) {
    case Units::kBytes:
      return write<Bytes>(piece, out);
    case Units::kUtf16Le:
      return write<Utf16<false>>(piece, out);
    case Units::kUtf16Be:
      break;
  }
  return write<Utf16<true>>(piece, out);
}

// Only the kLf style holds a CR back; under kCrLf after_cr_ only notes that a CR was the last
// unit, which was already written. The held CR goes out as it is, since no LF followed it, and
// clearing the flag makes a second finish write nothing.
std::size_t LineEndWriter::finish(char* out) {
  if (style_ != LineEnds::kLf || !after_cr_) return 0;
  after_cr_ = false;
  auto* o = reinterpret_cast<unsigned char*>(out);
  switch (units_) {
    case Units::kBytes:
      Bytes::put(o, kCr);
      return Bytes::kSize;
    case Units::kUtf16Le:
      Utf16<false>::put(o, kCr);
      return 2;
    case Units::kUtf16Be:
      break;
  }
  Utf16<true>::put(o, kCr);
  return 2;
}

template <typename Unit>
std::size_t LineEndWriter::write(std::string_view piece, char* out_chars) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  const std::size_t n = piece.size() / Unit::kSize;
  constexpr std::size_t w = Unit::kSize;
  // kKeep leaves after_cr_ untouched; memcpy is skipped for an empty piece, whose data() may be
  // null.
  if (style_ == LineEnds::kKeep) {
    if (n > 0) std::memcpy(out, p, n * w);
    return n * w;
  }
  std::size_t i = 0, written = 0;
  const auto copy = [&](std::size_t end) {  // units i..end as they are
    std::memcpy(out + written, p + i * w, (end - i) * w);
    written += (end - i) * w;
    i = end;
  };
  const auto put = [&](unsigned unit) {
    Unit::put(out + written, unit);
    written += w;
  };
  if (style_ == LineEnds::kLf) {
    // Every CR LF loses its CR.
    if (after_cr_ && n > 0) {
      after_cr_ = false;
      if (Unit::at(p) != kLf) put(kCr);
    }
    while (i < n) {
      // Copies up to the next CR and leaves i on it, or on n when there is none.
      copy(i + Unit::find(p + i * w, n - i, kCr));
      if (i == n) break;
      if (i + 1 == n) {
        after_cr_ = true;  // held back: an LF may start the next piece
      } else if (Unit::at(p + (i + 1) * w) != kLf) {
        put(kCr);
      }
      ++i;
    }
    return written;
  }
  // kCrLf: every LF that no CR comes before gets one.
  while (i < n) {
    const std::size_t lf = i + Unit::find(p + i * w, n - i, kLf);
    copy(lf);
    if (i == n) break;
    // At the start of a piece, after_cr_ stands for the unit before. With "a\nb\r" then "\nc\n",
    // the first piece ends with after_cr_ set, so the LF that starts the second gets no second CR.
    const bool cr_before = i > 0 ? Unit::at(p + (i - 1) * w) == kCr : after_cr_;
    if (!cr_before) put(kCr);
    put(kLf);
    ++i;
  }
  // An empty piece leaves after_cr_ as it was, so the check carries across it.
  if (n > 0) after_cr_ = Unit::at(p + (n - 1) * w) == kCr;
  return written;
}

void LineFeedCounter::feed(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  // Whole 16-byte blocks go through count_matches; the loop counts the rest, or every byte when
  // SSE2 is absent.
  if (units_ == Units::kBytes) {
    std::size_t i = 0;
#ifdef __SSE2__
    count_ += count_matches(p, n / 16, _mm_set1_epi8(static_cast<char>(kLf)), false);
    i = n / 16 * 16;
#endif
    for (; i < n; ++i) count_ += p[i] == kLf;
    return;
  }
  const bool big_endian = units_ == Units::kUtf16Be;
  const auto is_lf = [&](unsigned char a, unsigned char b) {
    return big_endian ? a == 0 && b == kLf : a == kLf && b == 0;
  };
  // The last piece ended halfway through a unit: its byte pairs with this piece's first byte,
  // which is then dropped so p starts on a unit boundary again.
  if (half_ && n > 0) {
    count_ += is_lf(first_, p[0]);
    half_ = false;
    ++p, --n;
  }
  std::size_t i = 0;
#ifdef __SSE2__
  // x86 loads 16-bit lanes little-endian, so bytes 0x0A 0x00 read as 0x000A and 0x00 0x0A as
  // 0x0A00; the pattern is the LF of the chosen order. Each block holds 8 whole units.
  count_ += count_matches(p, n / 16, _mm_set1_epi16(static_cast<short>(big_endian ? kLf << 8 : kLf)), true);
  i = n / 16 * 16;
#endif
  for (; i + 1 < n; i += 2) count_ += is_lf(p[i], p[i + 1]);
  // i is even here, so a single byte left over is the first of a unit and waits for the next
  // piece.
  if (i < n) {
    half_ = true;
    first_ = p[i];
  }
}

}  // namespace conv
