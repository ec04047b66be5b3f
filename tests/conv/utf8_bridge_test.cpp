// SPDX-License-Identifier: MIT
#include "conv/utf8_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"

using namespace conv;

namespace {

// Checks the bridge between one-byte code-page strings (the Windows-1251 letters here), UTF-16
// strings and UTF-8, layer by layer: the code-page maps against published tables, iconv and the
// WHATWG index; the UTF-8 encoder and decoder against iconv and case tables; then the two bridge
// conversions end to end. The decoder tables pin down both what is accepted and the byte offset of
// the first fault, and every decoding entry point must agree on them. The helpers turn UTF-16
// strings into iconv's byte input and read its output back.
std::string byte(unsigned b) { return std::string(1, static_cast<char>(b)); }

// UTF-16 little-endian bytes of a wide string, for iconv.
std::string utf16le(std::u16string_view wide) {
  std::string bytes;
  for (char16_t u : wide) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  return bytes;
}

std::u16string from_utf16le(const std::string& bytes) {
  std::u16string wide;
  // The test i + 1 < size drops a trailing odd byte rather than reading past the end.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return wide;
}

// ---- the code-page layer ----------------------------------------------------------------------------------------

TEST(CodePage, EveryByteGivesThePublishedCharacter) {
  const auto published = read_mapping("CP1251.TXT");  // 0x98 has no character there
  std::map<unsigned long, unsigned long> whatwg;      // pointer = byte - 0x80
  std::istringstream whatwg_lines(read_data_file("whatwg/index-windows-1251.txt"));
  for (std::string line; std::getline(whatwg_lines, line);) {
    std::istringstream fields(line);
    unsigned long pointer;
    std::string code;
    if (line.empty() || line[0] == '#' || !(fields >> pointer >> code)) continue;
    // WHATWG pointers count from byte 0x80, so keys are stored as bytes: pointer 8 lands under
    // 0x88.
    whatwg[pointer + 0x80] = std::stoul(code, nullptr, 16);
  }
  // 255 entries are expected, one short of 256, with 0x98 the byte left out.
  ASSERT_EQ(published.size(), 255u);
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::u16string wide = Norm_WideConvert(byte(b));
    ASSERT_EQ(wide.size(), 1u);
    // With no published character for 0x98, the code page gives U+0098, so every byte still maps
    // to one code unit and the round trip below stays whole.
    if (b == 0x98) {
      EXPECT_EQ(wide, u"\u0098");
    } else {
      EXPECT_EQ(wide[0], published.at(b));
      const auto by_iconv = iconv_convert("CP1251", "UTF-16LE", byte(b));
      ASSERT_TRUE(by_iconv);
      EXPECT_EQ(wide, from_utf16le(*by_iconv));
    }
    // The WHATWG index covers only the upper half; at() would throw for lower bytes.
    if (b >= 0x80) {
      EXPECT_EQ(wide[0], whatwg.at(b));
    }
  }
}

TEST(CodePage, EveryCodeUnitGivesItsBestFitByteOrAQuestionMark) {
  const auto best_fit = read_mapping("bestfit1251.txt", "WCTABLE");
  ASSERT_EQ(best_fit.size(), 640u);
  // Every code unit, NUL and lone surrogates included, is converted in one call; equal sizes mean
  // one byte per code unit.
  std::u16string all(0x10000, u'\0');
  for (unsigned u = 0; u < 0x10000; ++u) all[u] = static_cast<char16_t>(u);
  const std::string norm = Wide_NormConvert(all);
  ASSERT_EQ(norm.size(), all.size());
  for (unsigned u = 0; u < 0x10000; ++u) {
    const auto it = best_fit.find(u);
    // 0x3F is '?': any code unit with no best-fit entry must come out as that.
    const unsigned expected = it == best_fit.end() ? 0x3F : static_cast<unsigned>(it->second);
    ASSERT_EQ(static_cast<unsigned char>(norm[u]), expected) << "code unit " << u;
  }
}

struct LookAlikeCase {
  const char* name;
  char16_t unit;
  char byte;
};
const LookAlikeCase kLookAlikes[] = {
    {"e acute", u'\u00E9', 'e'},
    {"A grave", u'\u00C0', 'A'},
    {"fullwidth A", u'\uFF21', 'A'},
    {"byte-order mark", u'\uFEFF', '?'},
    {"high surrogate", char16_t{0xD800}, '?'},
    {"low surrogate", char16_t{0xDC00}, '?'},
    {"CJK", u'\u4E2D', '?'},
    {"U+0098", u'\u0098', '\x98'},
    {"euro sign", u'\u20AC', '\x88'},
    {"infinity, no look-alike in this code page", u'\u221E', '?'},
};

TEST(CodePage, LookAlikes) {
  for (const LookAlikeCase& c : kLookAlikes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wide_NormConvert(std::u16string(1, c.unit)), std::string(1, c.byte));
  }
  // U+1F600 is two code units, and each becomes '?', so the output stays two bytes long.
  EXPECT_EQ(Wide_NormConvert(u"\xD83D\xDE00"), "??") << "each half of a surrogate pair gives its own '?'";
}

TEST(CodePage, EveryByteSurvivesBytesToWideToBytesAndThroughUtf8) {
  std::string all(256, '\0');
  for (unsigned b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  // Byte 0x98 goes out as U+0098 (C2 98 in UTF-8) and must come back as 0x98 both ways.
  EXPECT_EQ(Wide_NormConvert(Norm_WideConvert(all)), all);
  EXPECT_EQ(Utf8_NormConvert(Norm_Utf8Convert(all)), all);
}

// ---- the UTF-8 layer --------------------------------------------------------------------------------------------

TEST(Utf8Encoder, AgreesWithIconvOnEveryCodeUnitOutsideTheSurrogates) {
  std::u16string all;
  for (unsigned u = 0; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
  const auto by_iconv = iconv_convert("UTF-16LE", "UTF-8", utf16le(all));
  ASSERT_TRUE(by_iconv);
  EXPECT_EQ(Wide_Utf8Convert(all), *by_iconv);
}

struct EncodeCase {
  const char* name;
  std::u16string_view wide;
  std::string_view utf8;
};
// The encoder writes each code unit on its own: a surrogate pair becomes two three-byte forms,
// never one four-byte form.
const EncodeCase kEncodes[] = {
    {"empty", u"", ""},
    {"U+0000 is one byte", {u"\0", 1}, {"\0", 1}},
    {"U+007F", u"\u007F", "\x7F"},
    {"U+0080", u"\u0080", "\xC2\x80"},
    {"U+07FF", u"\u07FF", "\xDF\xBF"},
    {"U+0800", u"\u0800", "\xE0\xA0\x80"},
    {"U+FFFF", u"\uFFFF", "\xEF\xBF\xBF"},
    {"lone surrogate", u"\xD800", "\xED\xA0\x80"},
    {"a surrogate pair is two three-byte forms", u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
    {"byte-order mark is written like any character", u"\uFEFFA",
     "\xEF\xBB\xBF"
     "A"},
};

TEST(Utf8Encoder, Cases) {
  for (const EncodeCase& c : kEncodes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wide_Utf8Convert(c.wide), c.utf8);
  }
}

TEST(Utf8Decoder, AgreesWithIconvOnWellFormedBmpText) {
  std::u16string all;
  for (unsigned u = 0; u < 0x10000; ++u)
    if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
  // The fixed seed keeps the shuffled order the same on every run while mixing one-, two- and
  // three-byte forms next to each other.
  std::shuffle(all.begin(), all.end(), std::mt19937(3));
  const auto utf8 = iconv_convert("UTF-16LE", "UTF-8", utf16le(all));
  ASSERT_TRUE(utf8);
  const auto by_iconv = iconv_convert("UTF-8", "UTF-16LE", *utf8);
  ASSERT_TRUE(by_iconv);
  EXPECT_EQ(Utf8_WideConvert(*utf8), from_utf16le(*by_iconv));
}

struct DecodeCase {
  const char* name;
  std::string_view utf8;
  std::u16string_view wide;          // when accepted
  std::optional<std::size_t> fault;  // when refused
};
// Overlong and surrogate forms are accepted, and the lead's bits are read as the cases show. 0x90
// opens two bytes: (0x90 & 0x1F) << 6 = U+0400. 0xF0 opens three: (0x1F << 6) | 0x18 = U+07D8,
// which leaves a four-byte form's last byte as a lone trail byte. `fault` is the offset of the
// lead of the first bad form, so a cut three-byte form faults at its lead, not at its trail.
const DecodeCase kDecodes[] = {
    {"empty", "", u"", {}},
    {"ASCII and NUL", {"A\0z", 3}, {u"A\0z", 3}, {}},
    {"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"Привет", {}},
    {"overlong NUL, two bytes", "\xC0\x80", {u"\0", 1}, {}},
    {"overlong A", "\xC1\x81", u"A", {}},
    {"overlong NUL, three bytes", "\xE0\x80\x80", {u"\0", 1}, {}},
    {"encoded surrogate", "\xED\xA0\x80", u"\xD800", {}},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00", {}},
    {"trail byte 0x90 as a two-byte lead", "\x90\x80", u"\u0400", {}},
    {"trail byte 0xA0 as a three-byte lead", "\xA0\x80\x80", {u"\0", 1}, {}},
    {"trail byte as lead, then no trail",
     "\x80"
     "A",
     {},
     0},
    {"0xF0 opens three bytes", "\xF0\x9F\x98", u"\u07D8", {}},
    {"0xFF opens three bytes", "\xFF\x80\x80", u"\uF000", {}},
    {"four-byte form followed by a trail byte", "\xF0\x9F\x98\x80\x80", {u"\u07D8\0", 2}, {}},
    {"four-byte form alone", "\xF0\x9F\x98\x80", {}, 3},
    {"four-byte form then ASCII",
     "\xF0\x9F\x98\x80"
     "A",
     {},
     3},
    {"byte-order mark stays",
     "\xEF\xBB\xBF"
     "A",
     u"\uFEFFA",
     {}},
    {"lead without its trail",
     "A\xC3"
     "AB",
     {},
     1},
    {"lead at the very end", "A\xD0", {}, 1},
    {"three-byte form cut after its first trail", "\xE2\x82", {}, 0},
    {"three-byte form cut after its lead", "xy\xE2", {}, 2},
    {"three-byte form with a bad second trail",
     "\xE2\x82"
     "A",
     {},
     0},
    {"Windows-1251 text is no UTF-8", "\xCF\xF0\xE8\xE2\xE5\xF2", {}, 0},
    {"the first of two faults counts", "ok\xD0\xD0\x41\xC3", {}, 2},
    {"fault after good letters", "\xD0\x9F\xD1\x80\xD0", {}, 4},
};

// Five entry points are held to one table: the wide result, the first fault, the decoded fault and
// truth value, and both narrow conversions.
TEST(Utf8Decoder, Cases) {
  for (const DecodeCase& c : kDecodes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8_WideConvert(c.utf8), c.wide);
    EXPECT_EQ(Utf8_FirstFault(c.utf8), c.fault);
    const Utf8Decoded decoded = Utf8_NormDecode(c.utf8);
    EXPECT_EQ(decoded.fault, c.fault);
    EXPECT_EQ(static_cast<bool>(decoded), !c.fault);
    // On a fault the expected wide text is empty, so the narrow text must be empty as well.
    EXPECT_EQ(decoded.text, Wide_NormConvert(c.wide));
    EXPECT_EQ(Utf8_NormConvert(c.utf8), decoded.text);
  }
}

TEST(Utf8Decoder, FaultsFarIntoALongInputAreFoundWhereverTheyStand) {
  const std::string letters = "\xD0\x9F\xD1\x80 ";  // 5 bytes
  // Offsets on either side of 16384 and far beyond it check that a fault is found at its true
  // offset however far in it lies.
  for (std::size_t at : {16383u, 16384u, 16385u, 40000u, 99999u}) {
    for (const char* bad : {"\xD0", "\xE2\x82",
                            "\xD0"
                            "A"}) {
      std::string text;
      while (text.size() + letters.size() <= at) text += letters;
      text.resize(at, ' ');  // pad with blanks, never cutting a letter
      text += bad;
      SCOPED_TRACE(testing::Message() << "fault at " << at << ", " << std::strlen(bad) << " bad bytes");
      EXPECT_EQ(Utf8_FirstFault(text), at);
      EXPECT_EQ(Utf8_NormDecode(text).fault, at);
      // A fault anywhere leaves both conversions empty; no partial text comes back.
      EXPECT_TRUE(Utf8_NormConvert(text).empty());
      EXPECT_TRUE(Utf8_WideConvert(text).empty());
    }
  }
}

// ---- the two conversions the commands call ----------------------------------------------------------------------

struct BridgeCase {
  const char* name;
  std::string_view norm, utf8;
};
// Byte 0x98 becomes C2 98, while И becomes D0 98: the same 0x98 appears as a trail byte in valid
// UTF-8.
const BridgeCase kBridges[] = {
    {"empty", "", ""},
    {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"Ё ё", "\xA8\xB8", "\xD0\x81\xD1\x91"},
    {"euro sign, no-break space, numero sign", "\x88\xA0\xB9", "\xE2\x82\xAC\xC2\xA0\xE2\x84\x96"},
    {"CR LF and NUL pass", {"\x0D\x0A\x00", 3}, {"\x0D\x0A\x00", 3}},
    {"byte 0x98", "\x98", "\xC2\x98"},
    {"capital И is D0 98", "\xC8", "\xD0\x98"},
};

TEST(Bridge, BothWays) {
  for (const BridgeCase& c : kBridges) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Norm_Utf8Convert(c.norm), c.utf8);
    // norm_utf8_size must predict the exact UTF-8 length without converting.
    EXPECT_EQ(norm_utf8_size(c.norm), c.utf8.size());
    EXPECT_EQ(Utf8_NormConvert(c.utf8), c.norm);
  }
}

TEST(Bridge, LettersAgreeWithIconv) {
  // Ё, ё and bytes 0xC0 to 0xFF: every Cyrillic letter of the page.
  std::string letters = "\xA8\xB8";
  for (unsigned b = 0xC0; b <= 0xFF; ++b) letters += static_cast<char>(b);
  const auto utf8 = iconv_convert("CP1251", "UTF-8", letters);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(Norm_Utf8Convert(letters), *utf8);
  EXPECT_EQ(Utf8_NormConvert(*utf8), letters);
}

TEST(Bridge, SubstitutesWhatWindows1251Lacks) {
  // U+FEFF has no byte in the page and no look-alike, so it becomes '?'; é and fullwidth A fall
  // back to their look-alikes.
  EXPECT_EQ(Utf8_NormConvert("\xEF\xBB\xBF"
                             "A"),
            "?A");
  EXPECT_EQ(Utf8_NormConvert("\xC3\xA9"), "e");
  EXPECT_EQ(Utf8_NormConvert("\xEF\xBC\xA1"), "A");
}

}  // namespace
