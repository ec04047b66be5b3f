// SPDX-License-Identifier: MIT
// Where the detector reads: pieces of a whole input that cover it exactly and are cut between characters of every
// reading; samples of a large input that begin on even offsets, lie inside it, and include its end.

#include "detect/regions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/detect/support.h"

namespace {

using detect::kPiece;
using detect::kWholeInput;
using detect::Region;
using detect_test::bytes;

struct Input {
  const char* name;
  std::string bytes;
};

std::string repeat(std::string_view piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

std::vector<Input> inputs() {
  return {
      {"empty", ""},
      {"one byte", "a"},
      {"1251 prose", repeat("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! ", 20000)},
      {"UTF-8 prose", repeat("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", 30001)},
      {"UTF-16LE with surrogate pairs", repeat(bytes("\x3D\xD8\x00\xDE\x1F\x04 \0"), 50000)},
      {"no ASCII byte at all: no clean cut", repeat("\xC0\xC1", 40000)},
      {"exactly the whole-input limit", repeat("ab\xE9", kWholeInput)},
      {"just over it", repeat("ab\xE9", kWholeInput + 1)},
      {"1251 prose, 1 MiB", repeat("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! ", 1 << 20)},
      {"ASCII, then 1251 near the end", repeat("abc ", 300000) + repeat("\xCF\xF0\xE8 ", 5000)},
      {"ASCII, then one odd byte at the end", repeat("abc ", 300000) + "\xFF"},
      {"no ASCII byte at all, 200 KiB", repeat("\xC0\xC1", 200 * 1024)},
  };
}

TEST(Regions, AWholeInputIsCoveredByPiecesCutBetweenCharacters) {
  for (const Input& in : inputs()) {
    if (in.bytes.size() > kWholeInput) continue;
    SCOPED_TRACE(in.name);
    const auto* p = reinterpret_cast<const unsigned char*>(in.bytes.data());
    const std::vector<Region> regions = detect::regions_of(p, in.bytes.size());
    std::size_t at = 0;
    for (const Region& r : regions) {
      EXPECT_EQ(r.begin, at);
      EXPECT_TRUE(r.exact_start && r.exact_end);
      EXPECT_EQ(r.continues, r.begin != 0);
      if (r.begin != 0) {
        EXPECT_EQ(r.begin % 2, 0u);
        EXPECT_LT(p[r.begin], 0x80);             // no UTF-8 sequence goes on here
        EXPECT_LT(p[r.begin - 1], 0x80);         // nor a character of two bytes whose second is below 0x80
        EXPECT_NE(p[r.begin - 1] & 0xFC, 0xD8);  // no UTF-16LE pair is cut
        EXPECT_NE(p[r.begin - 2] & 0xFC, 0xD8);  // nor a UTF-16BE one
      }
      at = r.end;
    }
    EXPECT_EQ(at, in.bytes.size());
  }
}

TEST(Regions, ALargeInputIsSampledToItsEnd) {
  for (const Input& in : inputs()) {
    if (in.bytes.size() <= kWholeInput) continue;
    SCOPED_TRACE(in.name);
    const auto* p = reinterpret_cast<const unsigned char*>(in.bytes.data());
    const std::vector<Region> regions = detect::regions_of(p, in.bytes.size());
    ASSERT_FALSE(regions.empty());
    EXPECT_LE(regions.size(), 16u);
    const Region& end = regions[std::min<std::size_t>(1, regions.size() - 1)];  // the end is read first or second
    EXPECT_EQ(end.end, in.bytes.size());
    EXPECT_TRUE(end.exact_end);
    for (const Region& r : regions) {
      EXPECT_EQ(r.begin % 2, 0u);
      EXPECT_LT(r.begin, r.end);
      EXPECT_LE(r.end - r.begin, kPiece + 1);
      EXPECT_LE(r.end, in.bytes.size());
      EXPECT_FALSE(r.continues);
    }
  }
}

}  // namespace
