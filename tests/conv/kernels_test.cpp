// SPDX-License-Identifier: MIT
// Every variant of the loops against the portable one, for every code page: the same bytes, the same stopping place,
// the same counts, and nothing written outside the room given. The portable loops themselves answer to iconv and
// Python through the converter's tests.

#include "conv/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conv/registry.h"
#include "oracle.h"

using namespace conv;
using kernels::Kernels;

namespace {

std::vector<const Kernels*> vector_variants() {
  std::vector<const Kernels*> all;
  for (const Kernels* k : kernels::available())
    if (k != &kernels::portable()) all.push_back(k);
  return all;
}

std::vector<const CodePage*> pages() {
  std::vector<const CodePage*> all;
  for (const Encoding& e : encodings())
    if (e.page) all.push_back(e.page);
  return all;
}

const Kernels& portable = kernels::portable();

// The input at `offset` inside a larger buffer; the output in a room of `room` bytes followed by a guard.
struct Buffers {
  std::string src, dst;
  Buffers(std::string_view in, std::size_t offset, std::size_t room) : src(offset, 'x'), dst(room + 1, '#') {
    src += in;
  }
  const char* in(std::size_t offset) const { return src.data() + offset; }
  bool guard_intact(std::size_t room) const { return dst[room] == '#'; }
};

std::string page_to_utf8(const Kernels& k, const CodePage& page, std::string_view in, std::size_t offset = 0) {
  const std::size_t size = k.page_to_utf8_size(page, in.data(), in.size());
  Buffers b(in, offset, size);
  const std::size_t written = k.page_to_utf8(page, b.in(offset), in.size(), b.dst.data());
  EXPECT_EQ(written, size);
  EXPECT_TRUE(b.guard_intact(size)) << "wrote past the room";
  return b.dst.substr(0, written);
}

struct Step {
  std::string text;
  kernels::Utf8ToPage r;
  bool operator==(const Step& o) const {
    return text == o.text && r.result == o.r.result && r.written == o.r.written && r.substituted == o.r.substituted;
  }
};

void PrintTo(const Step& s, std::ostream* out) {
  *out << s.text.size() << " bytes, stopped " << static_cast<int>(s.r.result.status) << " at " << s.r.result.position
       << ", " << s.r.substituted << " substituted";
}

Step utf8_to_page(const Kernels& k, const CodePage& page, kernels::Utf8Rules rules, bool substitute, bool last,
                  std::string_view in, std::size_t offset = 0) {
  Buffers b(in, offset, in.size());
  const kernels::Utf8ToPage r = k.utf8_to_page(page, rules, substitute, b.in(offset), in.size(), b.dst.data(), last);
  EXPECT_TRUE(b.guard_intact(in.size())) << "wrote past the room";
  return {b.dst.substr(0, r.written), r};
}

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

std::string utf8(char32_t code) {
  unsigned char out[4];
  return std::string(reinterpret_cast<char*>(out), encode_utf8(code, out));
}

// UTF-8 that a Cyrillic page mostly holds, with what it lacks and now and then a broken byte.
std::string random_utf8(std::mt19937& rng, const CodePage& page, std::size_t length, int faults_per_mille) {
  std::string text;
  while (text.size() < length) {
    const auto r = static_cast<unsigned>(rng() % 1000);
    if (static_cast<int>(r) < faults_per_mille) {
      text += static_cast<char>(0x80 + rng() % 0x80);
    } else if (r < 400) {
      text += static_cast<char>(0x20 + rng() % 0x5F);
    } else if (r < 900) {
      text += utf8(page.to_unicode[0x80 + rng() % 0x80]);  // a character of the page
    } else {
      static const char32_t kOthers[] = {0x00E9, 0x0462, 0x2014, 0x4E2D, 0x1F600, 0x00AB, 0x0400, 0x047F, 0x0080};
      text += utf8(kOthers[rng() % std::size(kOthers)]);
    }
  }
  return text;
}

TEST(Kernels, PageToUtf8OnEveryByteAndEveryPair) {
  for (const Kernels* k : vector_variants()) {
    for (const CodePage* page : pages()) {
      SCOPED_TRACE(std::string(k->name) + ", " + std::string(page->name));
      for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
          ASSERT_EQ(page_to_utf8(*k, *page, bytes({a, b})), page_to_utf8(portable, *page, bytes({a, b})))
              << a << " " << b;
    }
  }
}

TEST(Kernels, PageToUtf8OnLongInputsAtEveryOffset) {
  std::mt19937 rng(77);
  for (const Kernels* k : vector_variants()) {
    for (const CodePage* page : pages()) {
      SCOPED_TRACE(std::string(k->name) + ", " + std::string(page->name));
      for (int round = 0; round < 200; ++round) {
        std::string in(rng() % 700, '\0');
        const unsigned mix = rng() % 4;  // ASCII only, high bytes only, letters and blanks, anything
        for (char& c : in)
          c = static_cast<char>(mix == 0   ? rng() % 0x80
                                : mix == 1 ? 0x80 + rng() % 0x80
                                : mix == 2 ? (rng() % 5 ? 0xC0 + rng() % 0x40 : ' ')
                                           : rng());
        ASSERT_EQ(page_to_utf8(*k, *page, in, static_cast<std::size_t>(round % 64)), page_to_utf8(portable, *page, in))
            << "round " << round;
      }
    }
  }
}

TEST(Kernels, Utf8ToPageStopsWhereThePortableLoopStops) {
  std::mt19937 rng(78);
  for (const Kernels* k : vector_variants()) {
    for (const CodePage* page : pages()) {
      for (const auto rules : {kernels::Utf8Rules::kStrict, kernels::Utf8Rules::kLenient}) {
        SCOPED_TRACE(std::string(k->name) + ", " + std::string(page->name) +
                     (rules == kernels::Utf8Rules::kStrict ? ", strict" : ", lenient"));
        for (int round = 0; round < 300; ++round) {
          const int faults = round % 3 == 0 ? 0 : round % 3 == 1 ? 2 : 30;
          const std::string in = random_utf8(rng, *page, rng() % 900, faults);
          const bool substitute = round % 2 == 0, last = round % 5 != 0;
          ASSERT_EQ(utf8_to_page(*k, *page, rules, substitute, last, in, static_cast<std::size_t>(round % 64)),
                    utf8_to_page(portable, *page, rules, substitute, last, in))
              << "round " << round;
        }
      }
    }
  }
}

// A sequence of each kind, whole or broken, at every position of a text long enough for several vector blocks:
// the blocks' edges fall inside it everywhere. The text also ends right after it, where the last block (a masked one)
// may cut it off.
TEST(Kernels, Utf8ToPageWithEverySequenceKindAtEveryPosition) {
  const std::string letters = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5 ";  // 11 bytes
  std::string base;
  while (base.size() < 300) base += letters;
  // clang-format off
  const char* const inserts[] = {
      "\xD0\x90", "\xC2\xAB", "\xE2\x80\x94", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80",  // whole
      "\xD0", "\xD0" "A", "\xE2\x80" "A", "\xE2", "\xF0\x9F\x98",                                  // cut off
      "\x90\x80", "\x80", "\xA0\x80\x80",                                                         // stray trails
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xFF\x80\x80",                         // refused
      "\xD1\xA2", "\xD0\x80", "A",
      // letters beside characters of other blocks: a dash with a quote, a dash with a character of a third block,
      // and from the blocks of dashes and of letters one character each that some pages lack
      "\xE2\x80\x94\xC2\xAB", "\xE2\x80\x94\xE2\x84\x96", "\xE2\x80\x95\xD0\x80"};
  // clang-format on
  for (const Kernels* k : vector_variants()) {
    for (const CodePage* page : pages()) {
      for (const auto rules : {kernels::Utf8Rules::kStrict, kernels::Utf8Rules::kLenient}) {
        for (const char* insert : inserts) {
          for (std::size_t at = 0; at < 140; ++at) {
            std::size_t cut = at;  // split the base only between sequences
            while (cut > 0 && is_trail(static_cast<unsigned char>(base[cut]))) --cut;
            const std::string in = base.substr(0, cut) + insert + base.substr(cut);
            const std::string_view ends_there = std::string_view(in).substr(0, cut + std::strlen(insert));
            SCOPED_TRACE(testing::Message() << k->name << ", " << page->name << ", insert at " << cut);
            for (const bool substitute : {false, true}) {
              ASSERT_EQ(utf8_to_page(*k, *page, rules, substitute, true, in),
                        utf8_to_page(portable, *page, rules, substitute, true, in));
              for (const bool last : {false, true})
                ASSERT_EQ(utf8_to_page(*k, *page, rules, substitute, last, ends_there),
                          utf8_to_page(portable, *page, rules, substitute, last, ends_there));
            }
          }
        }
      }
    }
  }
}

// Every character of the BMP and a few beyond, each at every lane of a block: the vector loops look characters up
// in tables of their own, which must give what the page's way back gives.
TEST(Kernels, Utf8ToPageOnEveryCharacter) {
  const std::string filler = "\xD0\x9F\xD1\x80\xD0\xB8 ab";  // 9 bytes
  std::string padding;
  while (padding.size() < 80) padding += filler;
  for (const Kernels* k : vector_variants()) {
    for (const CodePage* page : pages()) {
      SCOPED_TRACE(std::string(k->name) + ", " + std::string(page->name));
      for (char32_t code = 0x80; code < 0x10100; ++code) {
        if (code >= 0xD800 && code < 0xE000) continue;
        std::size_t lead = code % 71;  // where the character falls in the block
        while (lead > 0 && is_trail(static_cast<unsigned char>(padding[lead]))) --lead;
        const std::string in = padding.substr(0, lead) + utf8(code) + padding;
        for (const bool substitute : {false, true})
          ASSERT_EQ(utf8_to_page(*k, *page, kernels::Utf8Rules::kStrict, substitute, true, in),
                    utf8_to_page(portable, *page, kernels::Utf8Rules::kStrict, substitute, true, in))
              << std::hex << static_cast<unsigned>(code);
      }
    }
  }
}

// The lenient check of every variant, the portable one too, against that variant's own lenient conversion: the
// whole input taken, or the same first fault. The texts are the decoder test files, each of their lines at every
// place of a vector window inside Cyrillic text, the lenient rules' own forms (a trail byte as a lead, 0xF0-0xFF as
// three-byte leads), and random text with few or many broken bytes.
TEST(Kernels, LenientUtf8CheckFailsWhereTheConversionFails) {
  const CodePage& page = *pages().front();  // with substitution, the page changes nothing of where it fails
  const auto converted_to = [&](const Kernels& k, std::string_view in) {
    const Step s = utf8_to_page(k, page, kernels::Utf8Rules::kLenient, true, true, in);
    return s.r.result.ok() ? in.size() : s.r.result.position;
  };
  std::vector<std::string> texts{read_data_file("utf8-tests/UTF-8-test.txt"),
                                 read_data_file("utf8-tests/utf8tests.bin")};
  std::vector<std::string> inserts{"\x90\x80",
                                   "\xA0\x80\x80",
                                   "\x80\x80\x80",
                                   "\xF0\x9F\x98\x80",
                                   "\xFF\xBF\xBF",
                                   "\xC1\x81",
                                   "\xED\xA0\x80",
                                   "\xD0",
                                   "\xE2\x80",
                                   "\xD0"
                                   "A",
                                   "\x80"};
  std::istringstream kuhn(texts[0]);
  for (std::string line; std::getline(kuhn, line);)
    if (line.size() < 80) inserts.push_back(line);
  std::string cyrillic;
  while (cyrillic.size() < 200) cyrillic += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";  // 13 bytes
  std::mt19937 rng(20);
  for (const std::string& insert : inserts)
    for (std::size_t at = 0; at <= 130; at += 13)
      for (const std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{6}})
        texts.push_back(std::string(shift, 'a') + cyrillic.substr(0, at) + insert + cyrillic.substr(at));
  for (int round = 0; round < 600; ++round)
    texts.push_back(random_utf8(rng, page, rng() % 700, round % 3 == 0 ? 0 : round % 3 == 1 ? 3 : 60));
  for (const Kernels* k : kernels::available()) {
    SCOPED_TRACE(k->name);
    for (std::size_t t = 0; t < texts.size(); ++t) {
      const std::string& in = texts[t];
      const Buffers b(in, 3, 0);
      ASSERT_EQ(k->lenient_utf8_fault(b.in(3), in.size()), converted_to(*k, in)) << "text " << t;
      // Ending anywhere: a sequence cut off by the end fails there.
      const std::size_t end = rng() % (in.size() + 1);
      ASSERT_EQ(k->lenient_utf8_fault(in.data(), end), converted_to(*k, std::string_view(in).substr(0, end)))
          << "text " << t << " ending at " << end;
    }
  }
}

TEST(Kernels, RecodeStopsAtCountsOrDropsTheMarkedBytes) {
  std::mt19937 rng(79);
  for (const Kernels* k : vector_variants()) {
    SCOPED_TRACE(k->name);
    for (int round = 0; round < 600; ++round) {
      ByteMap map;
      for (std::size_t b = 0; b < 128; ++b) {
        map.to.plain[b] = static_cast<unsigned char>(rng());
        map.mark[b] = round % 2 && rng() % (round % 4 == 1 ? 200 : 8) == 0;
      }
      map.to.fold();
      map.set_marks();
      map.marked = static_cast<ByteMap::Marked>(round % 3);
      std::string in(rng() % 600, '\0');
      for (char& c : in) c = static_cast<char>(round % 5 ? rng() : rng() % 0x80);
      const std::size_t offset = rng() % 64;
      Buffers ours(in, offset, in.size()), expected(in, 0, in.size());
      const kernels::Recoded a = k->recode(map, ours.in(offset), in.size(), ours.dst.data());
      const kernels::Recoded b = portable.recode(map, expected.in(0), in.size(), expected.dst.data());
      ASSERT_EQ(a.read, b.read) << "round " << round;
      ASSERT_EQ(a.written, b.written) << "round " << round;
      ASSERT_EQ(a.marked, b.marked) << "round " << round;
      ASSERT_EQ(ours.dst.substr(0, a.written), expected.dst.substr(0, b.written)) << "round " << round;
      ASSERT_TRUE(ours.guard_intact(in.size()));
      std::string in_place = in;  // in place, the bytes not reached are left as they were
      const kernels::Recoded c = k->recode(map, in_place.data(), in.size(), in_place.data());
      ASSERT_EQ(c.written, b.written);
      ASSERT_EQ(in_place.substr(0, c.written), expected.dst.substr(0, b.written));
      if (map.marked == ByteMap::Marked::kStop) {
        ASSERT_EQ(in_place.substr(c.read), in.substr(c.read));
      }
    }
  }
}

TEST(Kernels, Utf16ToUtf8InBothByteOrders) {
  std::mt19937 rng(80);
  static const char16_t kUnits[] = {u'A',      u' ',      u'\u0410', u'\u044F', u'\u00AB', u'\u07FF', u'\u0800',
                                    u'\u2014', u'\uFFFF', 0xD83D,    0xDE00,    0xDBFF,    0xDC00};
  for (const Kernels* k : vector_variants()) {
    SCOPED_TRACE(k->name);
    for (int round = 0; round < 600; ++round) {
      const bool big_endian = round % 2;
      std::string in;
      for (std::size_t n = rng() % 400; n > 0; --n) {
        // Mostly ASCII and Cyrillic, in runs; surrogates whole or alone now and then.
        const char16_t unit = round % 3 == 0 ? kUnits[rng() % 6] : kUnits[rng() % std::size(kUnits)];
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        in += big_endian ? std::string{hi, lo} : std::string{lo, hi};
      }
      if (round % 7 == 0) in += 'x';  // an odd byte at the end
      const bool last = round % 5 != 0;
      const std::size_t room = in.size() * 3 / 2 + 2;
      Buffers ours(in, static_cast<std::size_t>(round % 64), room), expected(in, 0, room);
      const kernels::Utf16ToUtf8 a =
          k->utf16_to_utf8(big_endian, ours.in(static_cast<std::size_t>(round % 64)), in.size(), ours.dst.data(), last);
      const kernels::Utf16ToUtf8 b =
          portable.utf16_to_utf8(big_endian, expected.in(0), in.size(), expected.dst.data(), last);
      ASSERT_EQ(a.result, b.result) << "round " << round;
      ASSERT_EQ(a.written, b.written) << "round " << round;
      ASSERT_EQ(ours.dst.substr(0, a.written), expected.dst.substr(0, b.written)) << "round " << round;
      ASSERT_TRUE(ours.guard_intact(room));
    }
  }
}

}  // namespace
