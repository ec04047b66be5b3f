// Finding the lines of a block that read as they stand: every variant this processor runs, on a table of cases
// and on random blocks where line ends, CRs and Ctrl-Zs fall on every lane and every 64-byte edge.

#include "filerun/plain_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Found {
  std::size_t size;
  std::vector<std::size_t> lfs;  // the positions marked
  bool operator==(const Found&) const = default;
};

Found Find(FindPlainLinesFn find, const std::string& bytes) {
  // Words past those the function needs stay as they are, so that a write past them shows.
  std::vector<std::uint64_t> ends(bytes.size() / 64 + 3, 0x5A5A5A5A5A5A5A5AULL);
  Found found{find(bytes, ends.data()), {}};
  for (std::size_t i = 0; i < (bytes.size() / 64 + 1) * 64; ++i)
    if (ends[i / 64] >> (i % 64) & 1) found.lfs.push_back(i);
  EXPECT_EQ(ends[bytes.size() / 64 + 1], 0x5A5A5A5A5A5A5A5AULL) << "a word written past the end";
  return found;
}

TEST(FindPlainLines, Cases) {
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
  for (const FindPlainLinesFn find : FindPlainLinesVariants()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(Find(find, c.bytes), c.expected);
    }
  }
}

TEST(FindPlainLines, VariantsAgreeOnRandomBlocks) {
  std::mt19937 rng(64);
  const char kinds[] = {'a', 'b', '\n', '\r', '\x1A', '\xD0', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 300, 'a');
    const auto odd = static_cast<unsigned>(2 + rng() % 40);  // how often a byte is other than text
    for (char& b : bytes)
      if (rng() % odd == 0) b = kinds[rng() % sizeof kinds];
    const Found expected = Find(FindPlainLinesVariants().front(), bytes);
    for (const FindPlainLinesFn find : FindPlainLinesVariants()) ASSERT_EQ(Find(find, bytes), expected) << round;
  }
}

}  // namespace
