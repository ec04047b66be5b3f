// SPDX-License-Identifier: MIT
// Inputs above 64 KiB are read in samples: an ASCII beginning must not decide, the end of the input is read, and a
// sample may begin or end inside a character. Also what must hold for any input at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "tests/detect/support.h"

namespace {

using detect::Form;
using detect_test::detector;
using detect_test::encode;

constexpr const char* kProse =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст мощный "
    "толчок подъёму сельского хозяйства. В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\n";

std::string repeat(std::string_view piece, std::size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

// Ends at a whole character of any encoding used here: a line end.
std::string prose(std::size_t size, const char* encoding) {
  const std::string line = encode(kProse, encoding);
  std::string out;
  while (out.size() + line.size() <= size) out += line;
  return out;
}

std::string ascii(std::size_t size) { return repeat("The quick brown fox jumps over the lazy dog.\n", size); }

struct LargeCase {
  const char* name;
  std::string bytes;
  const char* reading;
  bool text;
};

std::vector<LargeCase> large_cases() {
  constexpr std::size_t MiB = 1 << 20;
  std::mt19937 rng(7);
  std::string random(300 * 1024, '\0');
  for (char& b : random) b = static_cast<char>(rng() & 0xFF);
  return {
      {"1251 after 1 MiB of ASCII", ascii(MiB) + prose(4096, "CP1251"), "windows-1251", true},
      {"KOI8-R after 1 MiB of ASCII", ascii(MiB) + prose(4096, "KOI8-R"), "koi8-r", true},
      {"UTF-8 after 200 KiB of ASCII", ascii(200 * 1024) + prose(4096, "UTF-8"), "utf-8", true},
      {"a few 1251 words in the middle of 8 MiB of ASCII",
       ascii(4 * MiB) + encode("Привет, мир", "CP1251") + ascii(4 * MiB), "windows-1251", true},
      {"1251, 2 MiB", prose(2 * MiB, "CP1251"), "windows-1251", true},
      {"866, 2 MiB", prose(2 * MiB, "CP866"), "ibm866", true},
      {"UTF-8, 2 MiB: samples begin and end inside characters", prose(2 * MiB, "UTF-8"), "utf-8", true},
      {"UTF-16LE, 1 MiB", prose(MiB, "UTF-16LE"), "utf-16le", true},
      {"UTF-16BE, 1 MiB", prose(MiB, "UTF-16BE"), "utf-16be", true},
      {"ASCII, 4 MiB", ascii(4 * MiB), "ascii", true},
      {"text, then binary data", prose(300 * 1024, "CP1251") + random, "windows-1251", false},
  };
}

TEST(LargeInput, SamplesDecide) {
  for (const LargeCase& c : large_cases()) {
    SCOPED_TRACE(c.name);
    const detect::Detection d = detector().detect(c.bytes);
    ASSERT_FALSE(d.ranked.empty());
    EXPECT_EQ(d.text, c.text);
    if (c.text) {
      EXPECT_EQ(detector().name(d.ranked.front()), c.reading);
    }
  }
}

// Readings far behind after the first pieces of a whole input are dropped; they must stay behind however the rest
// of the input costs: here a cheap beginning (prose around a sign that only UTF-8 reads well) and dear code after it.
TEST(WholeInput, ReadingsDroppedEarlyStayBehind) {
  std::string bytes;
  for (int year = 2000; year < 2008; ++year) bytes += "# Copyright \xC2\xA9 " + std::to_string(year) + " Someone\n";
  bytes += ascii(4000);
  while (bytes.size() < 60 * 1024) bytes += "  $x{$_}=~s/[^\\w\\-]+//g for (@{$y->[0]}); # (&$z)->{'\\'};\n";
  const detect::Detection d = detector().detect(bytes);
  EXPECT_EQ(detector().name(d.ranked.front()), "utf-8");
}

// The end of the input is always read: a fault there drops UTF-8, a character cut short there (a file cut
// anywhere, `head -c`) does not.
TEST(LargeInput, TheEndIsRead) {
  const std::string whole = prose(1 << 20, "UTF-8");
  const detect::Detection faulty = detector().detect(whole + "\xFF");
  EXPECT_TRUE(
      std::none_of(faulty.ranked.begin(), faulty.ranked.end(), [](const auto& c) { return c.form == Form::utf8; }));
  const detect::Detection cut = detector().detect(whole + "\xD0");
  EXPECT_EQ(cut.ranked.front().form, Form::utf8);
}

// For any bytes: confidences lie in [0, 1]; readings of the same text have the same, and the distinct texts' sum
// to 1; a byte-order mark comes first, the rest go by cost.
TEST(AnyInput, RankingIsConsistent) {
  std::mt19937 rng(11);
  const std::string seeds[] = {encode(kProse, "CP1251"), encode(kProse, "UTF-8"), encode(kProse, "UTF-16LE"),
                               encode(kProse, "CP866"), std::string(200, '\0')};
  for (int round = 0; round < 300; ++round) {
    std::string bytes = seeds[static_cast<std::size_t>(round) % std::size(seeds)];
    bytes.resize(rng() % (bytes.size() + 1));
    for (int k = round % 5; k > 0 && !bytes.empty(); --k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    if (round % 50 == 0) bytes = repeat(bytes.empty() ? std::string("x") : bytes, 70 * 1024 + rng() % 4096);
    SCOPED_TRACE(round);
    const detect::Detection d = detector().detect(bytes);
    ASSERT_FALSE(d.ranked.empty());
    std::map<std::u32string, double> by_text;
    for (std::size_t i = 0; i < d.ranked.size(); ++i) {
      const detect::Candidate& c = d.ranked[i];
      EXPECT_GE(c.confidence, 0.0);
      EXPECT_LE(c.confidence, 1.0 + 1e-9);
      if (i > 0 && !c.bom) {
        EXPECT_GE(c.cost, d.ranked[i - 1].cost - 1e-9);
      }
      const auto [it, fresh] = by_text.emplace(detect_test::reading_of(bytes, c), c.confidence);
      if (!fresh) {
        EXPECT_DOUBLE_EQ(it->second, c.confidence);
      }
    }
    double total = 0;
    for (const auto& [text, confidence] : by_text) total += confidence;
    if (bytes.size() <= 64 * 1024) {  // larger inputs are judged on samples
      EXPECT_NEAR(total, 1.0, 1e-6);
    }
  }
}

}  // namespace
