// SPDX-License-Identifier: MIT
// The portable variant: plain loops, eight bytes at a time over ASCII. The vector variants hand it what their blocks
// leave over.

#include <cstdint>
#include <cstring>

#include "conv/kernels.h"
#include "conv/kernels_plain.h"

namespace conv::kernels {
namespace {

// Reads eight bytes through memcpy, so `p` needs no alignment but must have eight readable bytes;
// true when no byte has its top bit set.
bool ascii8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// Maps each byte from 0x80 up through map.to.plain. A byte marked in map.mark is counted, and
// then, by map.marked, stops the run before it (kStop) or is skipped (kDrop). Returns bytes read,
// bytes written and marked bytes.
Recoded recode(const ByteMap& map, const char* src, std::size_t n, char* dst) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  std::size_t i = 0, w = 0, marked = 0;
  while (i < n) {
    if (n - i >= 8 && ascii8(src + i)) {
      // `w` never passes `i`, so dst may be src. With no drops the block is already in place and
      // is not copied; after drops the ranges can overlap, which memmove allows.
      if (d + w != s + i) std::memmove(d + w, s + i, 8);
      i += 8, w += 8;
      continue;
    }
    const unsigned char b = s[i];
    if (b >= 0x80 && map.mark[b - 0x80u]) {
      if (map.marked == ByteMap::Marked::kStop) break;
      ++marked;
      if (map.marked == ByteMap::Marked::kDrop) {
        ++i;
        continue;
      }
    }
    d[w++] = b < 0x80 ? b : map.to.plain[b - 0x80u];
    ++i;
  }
  return {i, w, marked};
}

std::size_t page_to_utf8_size(const CodePage& page, const char* src, std::size_t n) {
  std::size_t size = 0;
  // Element 3 of a form holds its length, so the sum is the exact UTF-8 size.
  for (std::size_t i = 0; i < n; ++i) size += page.utf8[static_cast<unsigned char>(src[i])][3];
  return size;
}

std::size_t page_to_utf8(const CodePage& page, const char* src, std::size_t n, char* dst) {
  char* out = dst;
  std::size_t i = 0;
  // While four input bytes remain, four output bytes do too: every byte gives at least one.
  while (n - i >= 8) {
    if (ascii8(src + i)) {
      std::memcpy(out, src + i, 8);
      out += 8;
      i += 8;
      continue;
    }
    for (const std::size_t end = i + 4; i < end; ++i) {
      const Utf8Form& f = page.utf8[static_cast<unsigned char>(src[i])];
      // All four bytes are copied whatever the form's length. Bytes past f[3] are overwritten by
      // the next form or fall in room still owed to the bytes left.
      std::memcpy(out, f.data(), 4);
      out += f[3];
    }
  }
  // The tail copies only f[3] bytes, so the output ends exactly at the size page_to_utf8_size
  // gives.
  for (; i < n; ++i) {
    const Utf8Form& f = page.utf8[static_cast<unsigned char>(src[i])];
    std::memcpy(out, f.data(), f[3]);
    out += f[3];
  }
  return static_cast<std::size_t>(out - dst);
}

Utf8ToPage utf8_to_page(const CodePage& page, Utf8Rules rules, bool substitute, const char* src, std::size_t n,
                        char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = 0, w = 0, substituted = 0;
  while (i < n) {
    if (n - i >= 8 && ascii8(src + i)) {
      std::memcpy(dst + w, src + i, 8);
      i += 8;
      w += 8;
      continue;
    }
    if (s[i] < 0x80) {
      dst[w++] = static_cast<char>(s[i++]);
      continue;
    }
    const PlainStep step = utf8_to_page_step(page, rules, substitute, last, s + i, n - i, dst + w, substituted);
    // `i` stays at the sequence's start, so after a kOk stop on a cut sequence the caller can pass
    // it again with more input.
    if (step.length == 0) return {{step.stop, i}, w, substituted};
    // Each sequence the step takes gives one page byte.
    ++w;
    i += step.length;
  }
  return {{Status::kOk, i}, w, substituted};
}

Utf16ToUtf8 utf16_to_utf8(bool big_endian, const char* src, std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  std::size_t i = 0, w = 0;
  while (i < n) {
    // The step adds its output length to `w` itself.
    const PlainStep step = utf16_to_utf8_step(big_endian, last, s + i, n - i, d + w, w);
    if (step.length == 0) return {{step.stop, i}, w};
    i += step.length;
  }
  return {{Status::kOk, i}, w};
}

// Gives the offset of the first sequence that is not good, or `n` when there is none.
std::size_t lenient_utf8_fault(const char* src, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8 && ascii8(src + i)) {
      i += 8;
      continue;
    }
    const Sequence q = decode_utf8_lenient(s + i, n - i);
    if (q.kind != Sequence::kGood) return i;
    i += q.length;
  }
  return n;
}

}  // namespace

// One constant table, built at compile time, that every call returns.
const Kernels& portable() {
  static constexpr Kernels kPortable{"portable",   recode,        page_to_utf8_size, page_to_utf8,
                                     utf8_to_page, utf16_to_utf8, lenient_utf8_fault};
  return kPortable;
}

}  // namespace conv::kernels
