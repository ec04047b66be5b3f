// SPDX-License-Identifier: MIT
// The line scans: every variant this processor runs, on a table of cases and on random blocks where line ends,
// CRs and Ctrl-Zs fall on every lane and every 64-byte edge, against the portable one. (The record's reading
// through every variant is in reading_test.cpp.)

#include "textfile/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace textfile;

namespace {

using namespace std::string_literals;

struct Found {
  std::size_t size;
  std::vector<std::size_t> lfs;  // the positions marked
  bool operator==(const Found&) const = default;
};

Found Find(const LineScan& scan, const std::string& bytes) {
  // Words past those the function needs stay as they are, so that a write past them shows.
  std::vector<std::uint64_t> ends(bytes.size() / 64 + 3, 0x5A5A5A5A5A5A5A5AULL);
  Found found{scan.find_plain_lines(bytes, ends.data()), {}};
  for (std::size_t i = 0; i < (bytes.size() / 64 + 1) * 64; ++i)
    if (ends[i / 64] >> (i % 64) & 1) found.lfs.push_back(i);
  EXPECT_EQ(ends[bytes.size() / 64 + 1], 0x5A5A5A5A5A5A5A5AULL) << "a word written past the end";
  return found;
}

TEST(LineScan, PlainLinesCases) {
  const std::string pad(61, 'x');  // puts the next bytes at the end of the first 64
  struct Case {
    const char* label;
    std::string bytes;
    Found expected;
  };
  const Case cases[] = {
      {"empty", "", {0, {}}},
      {"LF and CR LF ends; the line after a lone CR is not", "ab\r\ncd\n\re", {7, {3, 6}}},
      {"a line that does not end is not taken", "abc", {0, {}}},
      {"a lone CR in the first line", "a\rb\nc\n", {0, {}}},
      {"a Ctrl-Z ends what is taken", "a\n\x1A\nb\n", {2, {1}}},
      {"a CR as the last byte may be the start of a CR LF", "a\nb\r", {2, {1}}},
      {"blank lines", "\n\r\n\n", {4, {0, 2, 3}}},
      {"bytes above 0x7F and NULs are text", "\xC0\x8A\0\xFF\n"s, {5, {4}}},
      {"a CR LF across the 64-byte edge", pad + "ab\r\nc\n", {67, {64, 66}}},
      {"a lone CR at the 64-byte edge", pad + "a\nb\rc\n", {63, {62}}},
      {"a Ctrl-Z in the second 64 bytes", pad + "a\n" + std::string(70, 'y') + "\n\x1A\n", {134, {62, 133}}},
  };
  for (const LineScan& scan : LineScans()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(scan.name) + ": " + c.label);
      EXPECT_EQ(Find(scan, c.bytes), c.expected);
    }
  }
}

TEST(LineScan, VariantsAgreeOnRandomBlocks) {
  std::mt19937 rng(64);
  const char kinds[] = {'a', 'b', '\n', '\r', '\x1A', '\xD0', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 300, 'a');
    const auto odd = static_cast<unsigned>(2 + rng() % 40);  // how often a byte is other than text
    for (char& b : bytes)
      if (rng() % odd == 0) b = kinds[rng() % sizeof kinds];
    const Found expected = Find(LineScans().front(), bytes);
    for (const LineScan& scan : LineScans()) ASSERT_EQ(Find(scan, bytes), expected) << scan.name << ", " << round;
    // The stops of the whole 64-byte blocks, against the rule byte by byte, with a guard word after them.
    const std::size_t blocks = bytes.size() / 64;
    for (const LineScan& scan : LineScans()) {
      std::vector<std::uint64_t> marks(blocks + 1, 0x5A5A5A5A5A5A5A5AULL);
      scan.mark_stops(reinterpret_cast<const unsigned char*>(bytes.data()), blocks, marks.data());
      for (std::size_t i = 0; i < blocks * 64; ++i)
        ASSERT_EQ(marks[i / 64] >> (i % 64) & 1, StopsLine(static_cast<unsigned char>(bytes[i])))
            << scan.name << ", round " << round << ", byte " << i;
      ASSERT_EQ(marks[blocks], 0x5A5A5A5A5A5A5A5AULL) << scan.name << ": a word written past the end";
    }
  }
}

// The portable scan is always there, and on x86-64 SSE2 too, which every such processor has: the variants a
// machine with more would never use are still run.
TEST(LineScan, ThePortableAndEveryVariantThisMachineHasAreListed) {
  std::vector<std::string> names;
  for (const LineScan& scan : LineScans()) names.emplace_back(scan.name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "portable");
#if defined(__x86_64__)
  EXPECT_EQ(names[1], "sse2");
  EXPECT_EQ(std::count(names.begin(), names.end(), "avx2"), __builtin_cpu_supports("avx2") ? 1 : 0);
#endif
  EXPECT_STREQ(CurrentLineScan().name, names.back().c_str());
}

}  // namespace
