#pragma once
// Windows-1251 as the kernels use it: the generated tables, and the UTF-8 form of every byte.

#include <array>
#include <cstdint>

#include "cp1251_data.h"

// The UTF-8 form of a Windows-1251 byte: bytes[0..size), then size itself in bytes[3], so that a loop can copy all
// four bytes at once and step by bytes[3].
using Utf8Form = std::array<unsigned char, 4>;

inline constexpr std::array<Utf8Form, 256> kCp1251ToUtf8 = [] {
  std::array<Utf8Form, 256> forms{};
  for (std::size_t b = 0; b < 256; ++b) {
    const unsigned u = kCp1251ToWide[b];
    Utf8Form& f = forms[b];
    if (u < 0x80) {
      f = {static_cast<unsigned char>(u), 0, 0, 1};
    } else if (u < 0x800) {
      f = {static_cast<unsigned char>(0xC0 | (u >> 6)), static_cast<unsigned char>(0x80 | (u & 0x3F)), 0, 2};
    } else {
      f = {static_cast<unsigned char>(0xE0 | (u >> 12)), static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)),
           static_cast<unsigned char>(0x80 | (u & 0x3F)), 3};
    }
  }
  return forms;
}();

static_assert(kCp1251ToWide[0x98] == 0x0098, "byte 0x98 must survive bytes -> wide -> bytes");
static_assert(kCp1251ToWide[0xC0] == 0x0410 && kCp1251ToWide[0xFF] == 0x044F, "the Russian letters run on");

// Lead-byte kinds of the lenient decoder: bit 0x80 clear is a single byte; bit 0x80 set and 0x20 clear opens a
// two-byte sequence (0x80-0x9F, 0xC0-0xDF); bits 0x80 and 0x20 set open a three-byte one (0xA0-0xBF, 0xE0-0xFF).
constexpr bool is_trail(unsigned char b) { return (b & 0xC0) == 0x80; }
constexpr bool opens_three(unsigned char b) { return (b & 0x20) != 0; }
