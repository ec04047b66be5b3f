// SPDX-License-Identifier: MIT
#include "conv/recode.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conv/kernels.h"
#include "oracle.h"

using namespace conv;

namespace {

// The two tables as published for the program, row by row (high half of the byte, then 16 cells).
constexpr const char* kWinKoiRows = R"(
0x80 80 81 82 83 84 85 86 87 88 89 3C 8B 8C 8D 8E 8F
0x90 90 91 92 93 94 A9 96 97 98 99 9A 3E B0 9D B7 9F
0xA0 A0 F6 F7 4A A4 E7 A6 A7 B3 A9 B4 3C AC AD AE B7
0xB0 9C B1 49 69 C7 B5 B6 9E A3 BF A4 3E 6A BD BE A7
0xC0 E1 E2 F7 E7 E4 E5 F6 FA E9 EA EB EC ED EE EF F0
0xD0 F2 F3 F4 F5 E6 E8 E3 FE FB FD 9A F9 F8 FC E0 F1
0xE0 C1 C2 D7 C7 C4 C5 D6 DA C9 CA CB CC CD CE CF D0
0xF0 D2 D3 D4 D5 C6 C8 C3 DE DB DD DF D9 D8 DC C0 D1
)";
// The reverse table, laid out the same way. Both 0x9A and 0xFF hold DA here, so two KOI8-R bytes
// turn into the same Windows-1251 byte.
constexpr const char* kKoiWinRows = R"(
0x80 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F
0x90 90 91 92 93 94 95 96 97 98 99 DA 9B B0 9D B7 9F
0xA0 A0 A1 A2 B8 BA A5 A6 BF A8 A9 AA AB AC AD AE AF
0xB0 9C B1 B2 A8 AA B5 B6 AF B8 B9 BA BB BC BD BE B9
0xC0 FE E0 E1 F6 E4 E5 F4 E3 F5 E8 E9 EA EB EC ED EE
0xD0 EF FF F0 F1 F2 F3 E6 E2 FC FB E7 F8 FD F9 F7 FA
0xE0 DE C0 C1 D6 C4 C5 D4 C3 D5 C8 C9 CA CB CC CD CE
0xF0 CF DF D0 D1 D2 D3 C6 C2 DC DB C7 D8 DD D9 D7 DA
)";

// Reads the text word by word and drops the row labels (the words starting with "0x"). The 16 hex
// cells of each row are kept in order, so 8 rows give 128 cells and the cell for byte b is cells[b
// - 0x80].
std::vector<unsigned> parse_rows(const char* rows) {
  std::istringstream in(rows);
  std::vector<unsigned> cells;
  std::string word;
  while (in >> word)
    if (word.rfind("0x", 0) != 0) cells.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
  return cells;
}

// A one-character string holding b, so that a whole-string recode function can be run on a single
// byte and its result compared as a string.
std::string byte(unsigned b) { return std::string(1, static_cast<char>(b)); }

using Recode = std::string (*)(std::string_view);

// Ties one published table to both forms the program exports: the 128-entry array for bytes
// 0x80-0xFF and the function that recodes a whole string.
struct TableCase {
  const char* name;
  const char* rows;
  const std::array<unsigned char, 128>* table;
  Recode recode;
};
const TableCase kTables[] = {
    {"Windows-1251 -> KOI8-R", kWinKoiRows, &Win_KoiTable, Win_KoiConvert},
    {"KOI8-R -> Windows-1251", kKoiWinRows, &Koi_WinTable, Koi_WinConvert},
};

// All 256 bytes are checked. Below 0x80 the expected value is the byte itself. From 0x80 up it is
// the published cell, checked against both the array and the function.
TEST(Recode, EveryByteFollowsThePublishedTable) {
  for (const TableCase& c : kTables) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned> cells = parse_rows(c.rows);
    // Stops this table before cells is indexed when the text does not hold exactly 8 rows of 16
    // cells.
    ASSERT_EQ(cells.size(), 128u);
    for (unsigned b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const unsigned expected = b < 0x80 ? b : cells[b - 0x80];
      if (b >= 0x80) {
        EXPECT_EQ((*c.table)[b - 0x80], expected);
      }
      EXPECT_EQ(c.recode(byte(b)), byte(expected));
    }
  }
}

// The letters are the two extra bytes of each encoding plus the whole range 0xC0-0xFF, in each
// encoding's own byte values.
TEST(Recode, RussianLettersAgreeWithTheSystemsIconv) {
  std::vector<unsigned> win_letters{0xA8, 0xB8}, koi_letters{0xA3, 0xB3};
  for (unsigned b = 0xC0; b <= 0xFF; ++b) win_letters.push_back(b), koi_letters.push_back(b);
  for (unsigned b : win_letters) {
    SCOPED_TRACE(b);
    const auto koi = iconv_convert("CP1251", "KOI8-R", byte(b));
    // A refused byte would leave nothing to compare with, so that byte stops the test.
    ASSERT_TRUE(koi);
    // The one letter the program recodes its own way: capital hard sign Ъ goes to 0x9A, not 0xFF.
    EXPECT_EQ(Win_KoiConvert(byte(b)), b == 0xDA ? byte(0x9A) : *koi);
  }
  // The KOI8-R to Windows-1251 direction has no exception: each listed byte must match iconv
  // exactly.
  for (unsigned b : koi_letters) {
    SCOPED_TRACE(b);
    const auto win = iconv_convert("KOI8-R", "CP1251", byte(b));
    ASSERT_TRUE(win);
    EXPECT_EQ(Koi_WinConvert(byte(b)), *win);
  }
}

struct RoundTripCase {
  const char* name;
  Recode there, back;
  std::vector<std::array<unsigned, 3>> changed;  // source -> there -> back, for every byte that does not come back
};
const RoundTripCase kRoundTrips[] = {
    {"Windows-1251 -> KOI8-R -> Windows-1251",
     Win_KoiConvert,
     Koi_WinConvert,
     {{0x8A, 0x3C, 0x3C},
      {0x95, 0xA9, 0xA9},
      {0x9A, 0x9A, 0xDA},
      {0x9B, 0x3E, 0x3E},
      {0x9E, 0xB7, 0xAF},
      {0xA1, 0xF6, 0xC6},
      {0xA2, 0xF7, 0xC2},
      {0xA3, 0x4A, 0x4A},
      {0xA4, 0xA4, 0xBA},
      {0xA5, 0xE7, 0xC3},
      {0xA7, 0xA7, 0xBF},
      {0xAB, 0x3C, 0x3C},
      {0xB2, 0x49, 0x49},
      {0xB3, 0x69, 0x69},
      {0xB4, 0xC7, 0xE3},
      {0xBB, 0x3E, 0x3E},
      {0xBC, 0x6A, 0x6A}}},
    {"KOI8-R -> Windows-1251 -> KOI8-R",
     Koi_WinConvert,
     Win_KoiConvert,
     {{0x8A, 0x8A, 0x3C},
      {0x95, 0x95, 0xA9},
      {0x9B, 0x9B, 0x3E},
      {0xA1, 0xA1, 0xF6},
      {0xA2, 0xA2, 0xF7},
      {0xA5, 0xA5, 0xE7},
      {0xA8, 0xA8, 0xB3},
      {0xAA, 0xAA, 0xB4},
      {0xAB, 0xAB, 0x3C},
      {0xAF, 0xAF, 0xB7},
      {0xB2, 0xB2, 0x49},
      {0xB8, 0xB8, 0xA3},
      {0xB9, 0xB9, 0xBF},
      {0xBA, 0xBA, 0xA4},
      {0xBB, 0xBB, 0x3E},
      {0xBC, 0xBC, 0x6A},
      {0xFF, 0xDA, 0x9A}}},
};

TEST(Recode, ThereAndBackChangesOnlyTheListedBytes) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<unsigned, 3>> changed;
    for (unsigned b = 0; b < 256; ++b) {
      const std::string there = c.there(byte(b));
      const std::string back = c.back(there);
      // Only the first byte of each result is recorded; this relies on both functions giving one
      // byte per byte.
      if (back != byte(b))
        changed.push_back({b, static_cast<unsigned char>(there[0]), static_cast<unsigned char>(back[0])});
    }
    // Exact equality fails on an unlisted change, on a listed byte that now comes back, and on a
    // wrong intermediate byte.
    EXPECT_EQ(changed, c.changed);
  }
}

struct TextCase {
  const char* name;
  Recode recode;
  std::string_view in, out;
};
// Inputs with NUL use string_view with an explicit length, so the embedded zero byte is counted.
const TextCase kTexts[] = {
    {"empty", Win_KoiConvert, "", ""},
    {"empty back", Koi_WinConvert, "", ""},
    {"NUL, CR, LF and ASCII pass", Win_KoiConvert, {"\x00\x0D\x0A\x41\x7F", 5}, {"\x00\x0D\x0A\x41\x7F", 5}},
    {"NUL, CR, LF and ASCII pass back", Koi_WinConvert, {"\x00\x0D\x0A\x41\x7F", 5}, {"\x00\x0D\x0A\x41\x7F", 5}},
    {"Привет", Win_KoiConvert, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xF0\xD2\xC9\xD7\xC5\xD4"},
    {"Привет back", Koi_WinConvert, "\xF0\xD2\xC9\xD7\xC5\xD4", "\xCF\xF0\xE8\xE2\xE5\xF2"},
    {"guillemets become < and >", Win_KoiConvert, "\xAB\xA8\xE6\xBB", "\x3C\xB3\xD6\x3E"},
    {"and stay < and > back", Koi_WinConvert, "\x3C\xB3\xD6\x3E", "\x3C\xA8\xE6\x3E"},
    {"hard signs", Win_KoiConvert, "\xDA\xFA", "\x9A\xDF"},
    {"hard signs back", Koi_WinConvert, "\x9A\xDF\xFF", "\xDA\xFA\xDA"},
    {"Ukrainian I becomes ASCII I", Win_KoiConvert, "\xB2\xE2\xE0\xED", "\x49\xD7\xC1\xCE"},
    {"Ukrainian I back", Koi_WinConvert, "\x49\xD7\xC1\xCE", "\x49\xE2\xE0\xED"},
    {"0x80 keeps its value", Win_KoiConvert, "\x80", "\x80"},
    {"0x80 keeps its value back", Koi_WinConvert, "\x80", "\x80"},
};

TEST(Recode, Texts) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.recode(c.in), c.out);
  }
}

// The fixed seed makes the million bytes the same on every run. Random bytes cover both halves of
// the table, and the copy shows the input string was not written to.
TEST(Recode, AMillionBytesKeepTheirLengthAndTheSourceIsUntouched) {
  std::string source(1'000'000, '\0');
  std::mt19937 rng(7);
  for (char& c : source) c = static_cast<char>(rng());
  const std::string copy = source;
  const std::string koi = Win_KoiConvert(source);
  EXPECT_EQ(koi.size(), source.size());
  EXPECT_EQ(source, copy);
  EXPECT_EQ(Koi_WinConvert(koi).size(), source.size());
}

// Every variant of the loop gives the byte-by-byte result at every start offset and length, into another buffer
// and in place, so that vector blocks and their tails are all covered.
TEST(Recode, EveryVariantAgreesAtEveryOffsetAndLength) {
  std::mt19937 rng(11);
  std::string source(4096, '\0');
  // Runs of 97 bytes cycle through ASCII only, high bytes only, and any byte. 97 is no multiple of
  // 16, 32 or 64, so the runs' edges fall at changing places within vector blocks.
  for (std::size_t i = 0; i < source.size(); ++i)  // runs of ASCII, of high bytes and of both
    source[i] = static_cast<char>((i / 97) % 3 == 0 ? rng() % 0x80 : (i / 97) % 3 == 1 ? 0x80 + rng() % 0x80 : rng());
  for (const kernels::Kernels* k : kernels::available()) {
    SCOPED_TRACE(k->name);
    for (const TableCase& t : kTables) {
      SCOPED_TRACE(t.name);
      // The map each variant uses is built from the same 128-entry table that gives the expected
      // bytes.
      const ByteMap map = make_byte_map(*t.table);
      // Offsets 0..63 in steps of 3 move the start across alignments. The largest offset plus the
      // longest length, 63 + 4000, stays inside the 4096-byte source.
      for (std::size_t offset = 0; offset < 64; offset += 3) {
        // The lengths sit on either side of 16, 32 and 64 so that whole blocks, tails only, and
        // blocks with a tail all occur.
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 200u, 1000u, 4000u}) {
          const std::string_view in(source.data() + offset, length);
          std::string expected(in);
          for (char& c : expected)
            if (static_cast<unsigned char>(c) >= 0x80)
              c = static_cast<char>((*t.table)[static_cast<unsigned char>(c) - 0x80u]);
          // Output goes to out + 1, so the guard '#' at index 0 and at length + 1 catch a write
          // before or after the range.
          std::string out(length + 64, '#');
          k->recode(map, in.data(), length, out.data() + 1);
          ASSERT_EQ(out.substr(1, length), expected) << "offset " << offset << " length " << length;
          ASSERT_EQ(out[0], '#');
          ASSERT_EQ(out[length + 1], '#') << "wrote past the end";
          // The same pointer is given as source and destination, so the kernel must read each byte
          // before it overwrites it.
          std::string in_place(in);
          k->recode(map, in_place.data(), length, in_place.data());
          ASSERT_EQ(in_place, expected);
        }
      }
    }
  }
}

}  // namespace
