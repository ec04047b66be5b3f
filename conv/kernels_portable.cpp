// The portable variant: plain loops, eight bytes at a time over ASCII.

#include "conv/kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "conv/cp1251.h"

namespace conv_kernels {
namespace {

bool ascii8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

void recode(const std::array<unsigned char, 128>& table, const char* src, std::size_t n, char* dst) {
  // One lookup per byte through a full table, eight bytes a round; ASCII words are copied whole.
  std::array<unsigned char, 256> full;
  for (std::size_t b = 0; b < 128; ++b) full[b] = static_cast<unsigned char>(b);
  std::copy(table.begin(), table.end(), full.begin() + 128);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if (ascii8(src + i)) {
      if (dst != src) std::memcpy(d + i, s + i, 8);
      continue;
    }
    unsigned char block[8];
    for (std::size_t k = 0; k < 8; ++k) block[k] = full[s[i + k]];
    std::memcpy(d + i, block, 8);
  }
  for (; i < n; ++i) d[i] = full[s[i]];
}

std::size_t norm_utf8_size(const char* src, std::size_t n) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < n; ++i) size += kCp1251ToUtf8[static_cast<unsigned char>(src[i])][3];
  return size;
}

std::size_t norm_utf8(const char* src, std::size_t n, char* dst) {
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
      const Utf8Form& f = kCp1251ToUtf8[static_cast<unsigned char>(src[i])];
      std::memcpy(out, f.data(), 4);
      out += f[3];
    }
  }
  for (; i < n; ++i) {
    const Utf8Form& f = kCp1251ToUtf8[static_cast<unsigned char>(src[i])];
    std::memcpy(out, f.data(), f[3]);
    out += f[3];
  }
  return static_cast<std::size_t>(out - dst);
}

Utf8StepResult utf8_norm(const char* src, std::size_t n, char* dst, bool last) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  std::size_t i = 0, w = 0;
  while (i < n) {
    if (n - i >= 8 && ascii8(src + i)) {
      std::memcpy(dst + w, src + i, 8);
      i += 8;
      w += 8;
      continue;
    }
    const unsigned char b = s[i];
    if (b < 0x80) {
      dst[w++] = static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t need = opens_three(b) ? 3 : 2;
    // Every byte that is there must be a trail byte; a sequence cut off by the end waits for more or is refused.
    const std::size_t have = n - i < need ? n - i : need;
    for (std::size_t k = 1; k < have; ++k)
      if (!is_trail(s[i + k])) return {i, w, true};
    if (have < need) return {i, w, last};
    const unsigned code = need == 2 ? ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)
                                    : ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
    dst[w++] = static_cast<char>(kWideToCp1251[code]);
    i += need;
  }
  return {i, w, false};
}

}  // namespace

const Kernels& portable() {
  static constexpr Kernels kPortable{"portable", recode, norm_utf8_size, norm_utf8, utf8_norm};
  return kPortable;
}

}  // namespace conv_kernels
