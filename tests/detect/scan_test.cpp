// SPDX-License-Identifier: MIT
// The look for where plain ASCII text ends, sixteen bytes at a time and then one by one: every position in and
// around a vector, every kind of byte that ends it, and the blanks that do not.

#include "detect/scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Scan, FindsTheFirstUnusualByteAnywhere) {
  const unsigned char kUnusual[] = {0x00, 0x01, 0x08, 0x0B, 0x1A, 0x1B, 0x1F, 0x80, 0xC2, 0xFF};
  for (std::size_t n = 0; n <= 50; ++n) {
    std::string text(n, 'a');
    for (std::size_t i = 0; i < n; i += 5) text[i] = "\t\n\r\f "[i / 5 % 5];  // blanks go on
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    ASSERT_EQ(detect::first_unusual_byte(bytes, n), n) << "no unusual byte, length " << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (unsigned char b : kUnusual) {
        std::string marked = text;
        marked[at] = static_cast<char>(b);
        if (at + 1 < n) marked[n - 1] = '\x80';  // a later one must not win
        SCOPED_TRACE(::testing::Message() << "length " << n << ", byte " << int{b} << " at " << at);
        EXPECT_EQ(detect::first_unusual_byte(reinterpret_cast<const unsigned char*>(marked.data()), n), at);
      }
    }
  }
}

}  // namespace
