// SPDX-License-Identifier: MIT
// The streaming converter: what it does with characters a target lacks and with malformed input, byte-order marks,
// pieces cut anywhere, and every pair of encodings against glibc's iconv and Python's codecs.

#include "conv/converter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conv/registry.h"
#include "oracle.h"

using namespace conv;

namespace {

// The whole outcome of one conversion: the bytes written, the last result seen, the converter's
// counts and the refused character, so that a run in pieces can be compared with a run in one go.
struct Converted {
  std::string text;
  Result result;
  ConvertCounts counts;
  // Stays 0 unless the run ended with Status::kUnmappable, because convert reads refused_character
  // only in that case.
  char32_t refused = 0;
  // Compares the three counts field by field, so substituted, unmappable_skipped and
  // malformed_skipped must all match as well as text, result and refused.
  bool operator==(const Converted& o) const {
    return text == o.text && result == o.result && counts.substituted == o.counts.substituted &&
           counts.unmappable_skipped == o.counts.unmappable_skipped &&
           counts.malformed_skipped == o.counts.malformed_skipped && refused == o.refused;
  }
};

// Google Test finds this printer by argument-dependent lookup; it prints the text's size rather
// than its bytes, then the counts in the order substituted/unmappable/malformed and the refused
// code point in hex.
void PrintTo(const Converted& c, std::ostream* out) {
  *out << "text of " << c.text.size() << " bytes, ";
  // Hands the status and position to the PrintTo overload for Result.
  PrintTo(c.result, out);
  *out << ", counts " << c.counts.substituted << "/" << c.counts.unmappable_skipped << "/" << c.counts.malformed_skipped
       << ", refused U+" << std::hex << static_cast<unsigned>(c.refused);
}

// Converts `in` in pieces of the given sizes (the last size repeats), into a buffer of exactly max_output.
Converted convert(const Encoding& from, const Encoding& to, std::string_view in, ConvertOptions options = {},
                  std::vector<std::size_t> pieces = {1 << 20}) {
  // A new Converter for each call, so each run starts from the converter's initial state.
  Converter c(from, to, options);
  Converted r;
  // `at` is how much input has been fed so far; `k` picks the next piece size.
  std::size_t at = 0, k = 0;
  bool refused = false;
  while (at < in.size() && !refused) {
    // The index stops at the last size, so that size repeats, and the size is clipped to what is
    // left. With pieces {2, 5} and 10 bytes the feeds are 2, 5 and 3 bytes. The default {1 << 20}
    // feeds any input under that size in a single call.
    const std::size_t size = std::min(pieces[std::min(k++, pieces.size() - 1)], in.size() - at);
    // The output buffer is exactly the bound that max_output gives for this piece.
    std::string out(c.max_output(size), '\0');
    const Converter::Output o = c.feed(in.substr(at, size), out.data());
    // Only the bytes the feed reports as written are kept; the rest of the zero-filled buffer is
    // dropped.
    r.text.append(out.data(), o.written);
    r.result = o.result;
    // The first failing feed ends the run: no more input is fed and finish is not called, so the
    // result keeps the failing status and its position.
    refused = !o.result.ok();
    at += size;
  }
  // finish handles anything still held, such as a sequence cut off by the end. The empty-input
  // case with kBom expects a mark from this call alone, so the room from max_output(0) must be
  // enough for it.
  if (!refused) {
    std::string out(c.max_output(0), '\0');
    const Converter::Output o = c.finish(out.data());
    r.text.append(out.data(), o.written);
    r.result = o.result;
  }
  // Counts are read after finish so that they include a part finish skipped, as in the "cut off by
  // the end, skipped" case.
  r.counts = c.counts();
  if (r.result.status == Status::kUnmappable) r.refused = c.refused_character();
  return r;
}

// Looks both names up in the registry and converts the whole input in one piece.
Converted convert(const char* from, const char* to, std::string_view in, ConvertOptions options = {}) {
  return convert(*find_encoding(from), *find_encoding(to), in, options);
}

// Drops both unmappable characters and malformed parts, counting each one.
constexpr ConvertOptions kSkip{.unmappable = Unmappable::kSkip, .malformed = Malformed::kSkip};
// Writes a look-alike or a question mark for each unmappable character; the cases show "café"
// becoming "cafe" into Windows-1251.
constexpr ConvertOptions kSubstitute{.unmappable = Unmappable::kSubstitute};
constexpr ConvertOptions kBom{.write_bom = true};
// Allows look-alikes of several bytes, such as "<<" for a guillemet.
constexpr ConvertOptions kLookAlike{.unmappable = Unmappable::kLookAlike};
// With lenient_utf8, overlong forms decode and a leading UTF-8 mark is an ordinary character.
constexpr ConvertOptions kLenient{.unmappable = Unmappable::kSubstitute, .lenient_utf8 = true};

// One row of the table. Its expected Converted is built from out, result, counts and refused.
struct Case {
  const char* name;
  const char* from;
  const char* to;
  ConvertOptions options;
  std::string in;
  std::string out;
  Result result;  // kOk: its position is the input's size
  ConvertCounts counts{};
  char32_t refused = 0;
};

// clang-format off
const Case kCases[] = {
    // Characters the target lacks.
    {"refused by default, named, with its offset", "utf-8", "ibm866", {}, "ab\xC2\xAB" "c", "ab",
     {Status::kUnmappable, 2}, {}, U'\u00AB'},
    {"dropped and counted", "utf-8", "ibm866", kSkip, "ab\xC2\xAB" "c\xC2\xBB", "abc", {Status::kOk, 7}, {0, 2, 0}},
    {"a question mark where the page has no look-alike", "utf-8", "ibm866", kSubstitute, "ab\xC2\xAB" "c", "ab?c",
     {Status::kOk, 5}, {1, 0, 0}},
    {"a look-alike from Windows-1251's best-fit data", "utf-8", "windows-1251", kSubstitute, "caf\xC3\xA9", "cafe",
     {Status::kOk, 5}, {1, 0, 0}},
    {"page to page: refused", "windows-1251", "ibm866", {}, "a\xAB", "a", {Status::kUnmappable, 1}, {}, U'\u00AB'},
    {"page to page: dropped", "windows-1251", "ibm866", kSkip, "a\xAB\xC0\xBB", "a\x80", {Status::kOk, 4}, {0, 2, 0}},
    {"page to page: question mark", "windows-1251", "koi8-r", kSubstitute, "\xAB\xC0", "?\xE1", {Status::kOk, 2},
     {1, 0, 0}},
    {"a character beyond U+FFFF", "utf-8", "koi8-r", {}, "A\xF0\x9F\x98\x80", "A", {Status::kUnmappable, 1}, {},
     U'\U0001F600'},
    {"UTF-16 to a page", "utf-16le", "windows-1251", {}, std::string("\x10\x04\xAC\x20", 4), "\xC0\x88",
     {Status::kOk, 4}},
    // Malformed UTF-8, by the standard's rules.
    {"a lead byte without its trail", "utf-8", "windows-1251", {}, "ab\xC3(", "ab", {Status::kMalformed, 2}},
    {"skipped as one maximal part", "utf-8", "windows-1251", kSkip, "a\xE2\x82(b", "a(b", {Status::kOk, 5}, {0, 0, 1}},
    {"overlong forms are malformed, a byte each", "utf-8", "utf-8", kSkip, "\xC0\x80" "A\xE0\x80\x80", "A",
     {Status::kOk, 6}, {0, 0, 5}},
    {"an encoded surrogate is malformed", "utf-8", "utf-16be", {}, "A\xED\xA0\x80", std::string("\0A", 2),
     {Status::kMalformed, 1}},
    {"above U+10FFFF is malformed", "utf-8", "utf-8", {}, "\xF4\x90\x80\x80", "", {Status::kMalformed, 0}},
    {"four-byte forms are characters", "utf-8", "utf-16be", {}, "\xF0\x9F\x98\x80", std::string("\xD8\x3D\xDE\x00", 4),
     {Status::kOk, 4}},
    {"cut off by the end", "utf-8", "windows-1251", {}, "ab\xE2\x82", "ab", {Status::kMalformed, 2}},
    {"cut off by the end, skipped", "utf-8", "windows-1251", kSkip, "ab\xE2\x82", "ab", {Status::kOk, 4}, {0, 0, 1}},
    // Malformed UTF-16.
    {"a lone high surrogate", "utf-16le", "utf-8", {}, std::string("A\0\x00\xD8" "B\0", 6), "A",
     {Status::kMalformed, 2}},
    {"a lone low surrogate, skipped", "utf-16be", "utf-8", kSkip, std::string("\xDC\x00\0A", 4), "A", {Status::kOk, 4},
     {0, 0, 1}},
    {"a surrogate pair", "utf-16le", "utf-8", {}, std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80",
     {Status::kOk, 4}},
    {"an odd byte at the end", "utf-16be", "utf-8", {}, std::string("\0AB", 3), "A", {Status::kMalformed, 2}},
    // Byte-order marks.
    {"UTF-8's is not a character", "utf-8", "windows-1251", {}, "\xEF\xBB\xBF" "A", "A", {Status::kOk, 4}},
    {"offsets count it", "utf-8", "windows-1251", {}, "\xEF\xBB\xBF" "ab\xC3(", "ab", {Status::kMalformed, 5}},
    {"only at the start", "utf-8", "windows-1251", {}, "A\xEF\xBB\xBF", "A", {Status::kUnmappable, 1}, {}, U'\uFEFF'},
    {"UTF-16 little-endian by its mark", "utf-16", "utf-8", {}, std::string("\xFF\xFE" "A\0", 4), "A", {Status::kOk, 4}},
    {"UTF-16 big-endian by its mark", "utf-16", "utf-8", {}, std::string("\xFE\xFF\0A", 4), "A", {Status::kOk, 4}},
    {"UTF-16 without a mark is little-endian, as glibc reads it", "utf-16", "utf-8", {}, std::string("A\0", 2), "A",
     {Status::kOk, 2}},
    {"a named byte order takes its own mark", "utf-16le", "utf-8", {}, std::string("\xFF\xFE" "A\0", 4), "A",
     {Status::kOk, 4}},
    {"and the other order's mark is a character", "utf-16be", "utf-8", {}, "\xFF\xFE", "\xEF\xBF\xBE", {Status::kOk, 2}},
    {"a mark alone", "utf-8", "utf-16le", {}, "\xEF\xBB\xBF", "", {Status::kOk, 3}},
    {"half a mark is malformed", "utf-8", "utf-16le", {}, "\xEF\xBB", "", {Status::kMalformed, 0}},
    {"written on request", "windows-1251", "utf-8", kBom, "\xC0", "\xEF\xBB\xBF\xD0\x90", {Status::kOk, 1}},
    {"written on request, little-endian", "utf-8", "utf-16le", kBom, "A", std::string("\xFF\xFE" "A\0", 4),
     {Status::kOk, 1}},
    {"UTF-16 without a named order is written little-endian with its mark, as glibc writes it", "utf-8", "utf-16", {},
     "A", std::string("\xFF\xFE" "A\0", 4), {Status::kOk, 1}},
    // UCS-2: UTF-16 without surrogate pairs.
    {"UCS-2 is little-endian", "utf-8", "ucs-2", {}, "A\xD0\xB0", std::string("A\0\x30\x04", 4), {Status::kOk, 3}},
    {"UCS-2BE", "utf-8", "ucs-2be", {}, "A", std::string("\0A", 2), {Status::kOk, 1}},
    {"UCS-2 lacks what is past U+FFFF", "utf-8", "ucs-2", {}, "A\xF0\x9F\x98\x80", std::string("A\0", 2),
     {Status::kUnmappable, 1}, {}, U'\U0001F600'},
    {"which a look-alike makes '?'", "utf-8", "ucs-2be", kLookAlike, "\xF0\x9F\x98\x80", std::string("\0?", 2),
     {Status::kOk, 4}, {1, 0, 0}},
    {"a surrogate pair in UCS-2 is malformed", "ucs-2", "utf-8", {}, std::string("A\0\x3D\xD8\x00\xDE", 6), "A",
     {Status::kMalformed, 2}},
    // Look-alikes from the table: several bytes for one character.
    {"look-alikes of several bytes, from a page", "windows-1251", "koi8-r", kLookAlike, "\xAB\xB4\x97",
     "<<\xC7--", {Status::kOk, 3}, {3, 0, 0}},
    {"look-alikes of several bytes, from UTF-8", "utf-8", "ibm866", kLookAlike, "\xE2\x84\x96 \xC3\xA9",
     "\xFC e", {Status::kOk, 6}, {1, 0, 0}},
    {"empty input with a mark requested", "utf-8", "utf-8", kBom, "", "\xEF\xBB\xBF", {Status::kOk, 0}},
    {"a page gets no mark", "utf-8", "koi8-r", kBom, "A", "A", {Status::kOk, 1}},
    // The window's lenient UTF-8, for the modes that keep it.
    {"lenient: overlong forms pass", "utf-8", "windows-1251", kLenient, "\xC1\x81", "A", {Status::kOk, 2}},
    {"lenient: a byte-order mark is a character", "utf-8", "windows-1251", kLenient, "\xEF\xBB\xBF" "A", "?A",
     {Status::kOk, 4}, {1, 0, 0}},
    {"lenient: a missing trail is refused", "utf-8", "windows-1251", kLenient, "A\xD0" "B", "A", {Status::kMalformed, 1}},
};
// clang-format on

TEST(Converter, Cases) {
  // Each row is checked twice, first whole and then one byte per piece, so that state carried
  // across feeds must give the same outcome.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Converted expected{c.out, c.result, c.counts, c.refused};
    EXPECT_EQ(convert(c.from, c.to, c.in, c.options), expected);
    // The same, one byte a piece.
    EXPECT_EQ(convert(*find_encoding(c.from), *find_encoding(c.to), c.in, c.options, {1}), expected);
  }
}

// ---- pieces cut anywhere --------------------------------------------------------------------------------------------

// Random text of every kind of character: ASCII, Russian and Ukrainian letters, punctuation, other scripts,
// characters beyond U+FFFF.
std::u32string random_text(std::mt19937& rng, std::size_t length) {
  // The first 12 entries are the common ones (letters, blank, CR, LF, comma, period and four
  // Cyrillic letters); the rest add punctuation, other scripts, U+1F600 and U+FEFF.
  static const std::u32string pool =
      U"abc \r\n,.\u0410\u0430\u044F\u0401\u0451\u0404\u0456\u0491\u00AB\u00BB\u2014"
      U"\u2116\u20AC\u00A0\u00E9\u4E2D\u2500\u2554\u00B0\U0001F600\uFEFF";
  std::u32string text;
  // When rng() % 3 is nonzero, two times in three, the character comes from the first 12 entries;
  // otherwise it comes from the whole pool.
  for (std::size_t k = 0; k < length; ++k) text += rng() % 3 ? pool[rng() % 12] : pool[rng() % pool.size()];
  return text;
}

// encode_utf8 writes up to four bytes and returns how many, which is how much is appended.
std::string utf8_of(const std::u32string& text) {
  std::string out;
  for (char32_t code : text) {
    unsigned char bytes[4];
    out.append(reinterpret_cast<char*>(bytes), encode_utf8(code, bytes));
  }
  return out;
}

// For every ordered pair of registered encodings, a conversion fed in random pieces must equal the
// same conversion fed whole, in text, result, counts and refused character.
TEST(Converter, PiecesCutAnywhereGiveWhatTheWholeGives) {
  std::mt19937 rng(1125);
  const Encoding& utf8 = *find_encoding("utf-8");
  for (const Encoding& from : encodings()) {
    for (const Encoding& to : encodings()) {
      SCOPED_TRACE(std::string(from.name) + " -> " + std::string(to.name));
      for (int round = 0; round < 12; ++round) {
        // The text in the source encoding, now and then with a broken byte.
        std::string in = convert(utf8, from, utf8_of(random_text(rng, rng() % 300)), kSubstitute).text;
        // Rounds with round % 3 == 1 overwrite one byte with a value from 0x80 to 0xFF. Rounds
        // with round % 3 == 2 drop the last byte, which can cut a sequence or leave an odd UTF-16
        // byte.
        if (round % 3 == 1 && !in.empty()) in[rng() % in.size()] = static_cast<char>(0x80 + rng() % 0x80);
        if (round % 3 == 2 && !in.empty()) in.resize(in.size() - 1);
        // Odd rounds skip faults and even rounds refuse them, so stopping positions are compared
        // as well as skip counts.
        const ConvertOptions options = round % 2 ? kSkip : ConvertOptions{};
        const Converted whole = convert(from, to, in, options);
        std::vector<std::size_t> pieces;
        // Rounds with round % 4 == 0 use pieces of 1 to 3 bytes. Other rounds use 0 to 89 bytes,
        // which includes empty feeds.
        for (int k = 0; k < 40; ++k) pieces.push_back(round % 4 == 0 ? 1 + rng() % 3 : rng() % 90);
        // ASSERT ends this pair at its first mismatch, and the round is printed with it.
        ASSERT_EQ(convert(from, to, in, options, pieces), whole) << "round " << round;
      }
    }
  }
}

// ---- independent oracles ----------------------------------------------------------------------------------------

// UTF-8 by the standard's rules against Python's decoder, which drops malformed input by the same maximal parts:
// what remains, how many parts were dropped, and where the first one starts.
TEST(Converter, StrictUtf8AgreesWithPython) {
  std::vector<std::string> inputs;
  // Each line of the UTF-8 decoder test file becomes one input.
  std::istringstream kuhn(read_data_file("utf8-tests/UTF-8-test.txt"));
  for (std::string line; std::getline(kuhn, line);) inputs.push_back(line);
  std::mt19937 rng(3629);
  // The length is given explicitly so that the leading NUL is kept; these are bytes at the edges
  // of the UTF-8 lead and trail ranges.
  const std::string edge("\x00\x41\x7F\x80\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE\xEF\xF0\xF1\xF4\xF5\xFF\x9F\xA0\x8F\x90",
                         23);
  for (int k = 0; k < 3000; ++k) {
    std::string s;
    // Each random input is 0 to 6 of those bytes.
    for (std::size_t n = rng() % 7; n > 0; --n) s += edge[rng() % edge.size()];
    inputs.push_back(s);
  }
  std::string hex_lines;
  for (const std::string& s : inputs) {
    static const char* const kDigits = "0123456789abcdef";
    // Hex-encodes each byte; the '-' ending each line keeps an empty input from being an empty
    // line, and the script drops it with [:-1].
    for (char c : s) hex_lines += {kDigits[static_cast<unsigned char>(c) >> 4], kDigits[c & 15]};
    hex_lines += "-\n";
  }
  // For each line the script prints the bytes kept when faults are ignored, how many U+FFFD the
  // replacing decoder added beyond those already in the text, and the offset of the first error,
  // or -1 when the line decodes.
  const std::string script = R"(import sys
for line in open(sys.argv[1]):
  b = bytes.fromhex(line.strip()[:-1])
  kept = b.decode('utf-8', 'ignore')
  dropped = b.decode('utf-8', 'replace').count('\ufffd') - kept.count('\ufffd')
  try:
    b.decode('utf-8'); start = -1
  except UnicodeDecodeError as e:
    start = e.start
  print(kept.encode('utf-8').hex() + '-', dropped, start)
)";
  // The answers come back in input order, three fields per input, and are read with >>.
  std::istringstream answers(python_run(script, hex_lines));
  for (const std::string& s : inputs) {
    SCOPED_TRACE(testing::PrintToString(s));
    std::string kept_hex;
    std::uint64_t dropped = 0;
    long start = 0;
    ASSERT_TRUE(answers >> kept_hex >> dropped >> start);
    std::string kept;
    // The loop stops before the trailing '-', so "-" alone gives an empty string and "41-" gives
    // "A".
    for (std::size_t i = 0; i + 1 < kept_hex.size(); i += 2)
      kept += static_cast<char>(std::stoi(kept_hex.substr(i, 2), nullptr, 16));
    const Converted skipped = convert("utf-8", "utf-8", s, kSkip);
    // Python keeps a leading UTF-8 mark as U+FEFF, while the converter drops it at the start, so
    // the expected text loses those three bytes.
    EXPECT_EQ(skipped.text, kept.rfind("\xEF\xBB\xBF", 0) == 0 ? kept.substr(3) : kept);
    EXPECT_EQ(skipped.counts.malformed_skipped, dropped);
    // UTF-16LE holds every valid character, so with default options the run can fail only on
    // malformed input, and it must fail exactly when Python's strict decode does, at Python's
    // offset.
    const Converted refused = convert("utf-8", "utf-16le", s);
    EXPECT_EQ(refused.result.ok(), start < 0);
    if (start >= 0) {
      EXPECT_EQ(refused.result.position, static_cast<std::size_t>(start));
    }
  }
}

// Every pair of encodings on text that both can hold, against iconv: the same bytes.
TEST(Converter, EveryPairAgreesWithIconvOnTextBothHold) {
  const std::vector<std::string_view> names = {"windows-1251", "koi8-r",   "koi8-u",     "koi8-ru",
                                               "ibm866",       "cp1125",   "iso-8859-5", "mac-cyrillic",
                                               "utf-8",        "utf-16le", "utf-16be"};
  // What each encoding holds, by the code-page tests' agreement with iconv; the two characters where a page differs
  // from iconv by design (U+0098 in Windows-1251, the euro sign of Mac Cyrillic) are left out.
  const auto holds = [](const Encoding& e, char32_t code) {
    // These three codes are left out of the text for every encoding, the Unicode ones too.
    if (code == 0x0098 || code == 0x20AC || code == 0x00A4) return false;
    // An encoding with no code page is Unicode and holds every code.
    if (!e.page) return true;
    // A page holds a code only if the byte it maps to is an exact mapping, so best-fit look-alikes
    // do not count.
    return e.page->is_exact(code, e.page->from_unicode(code));
  };
  std::mt19937 rng(866);
  std::u32string pool;
  // The pool is U+0001 to U+25FF, plus two characters beyond U+FFFF.
  for (char32_t code = 1; code < 0x2600; ++code) pool += code;
  pool += U"\U0001F600\U00010400";
  for (const std::string_view from_name : names) {
    for (const std::string_view to_name : names) {
      const Encoding& from = *find_encoding(from_name);
      const Encoding& to = *find_encoding(to_name);
      SCOPED_TRACE(std::string(from_name) + " -> " + std::string(to_name));
      std::u32string text;
      while (text.size() < 3000) {
        const char32_t code = pool[rng() % pool.size()];
        // U+FEFF is left out because at the start it would be read as a byte-order mark.
        if (code != 0xFEFF && holds(from, code) && holds(to, code)) text += code;
      }
      // The source bytes come from the converter itself, with default options, since every
      // character chosen is one the source holds.
      const std::string in = convert(*find_encoding("utf-8"), from, utf8_of(text)).text;
      // iconv_name translates this registry name to iconv's; a missing answer fails the pair at
      // once.
      const auto expected = iconv_convert(iconv_name(from_name), iconv_name(to_name), in);
      ASSERT_TRUE(expected);
      const Converted ours = convert(from, to, in);
      // Every character is held by both sides, so the conversion must succeed and match iconv byte
      // for byte.
      EXPECT_TRUE(ours.result.ok());
      EXPECT_EQ(ours.text, *expected);
    }
  }
}

}  // namespace
