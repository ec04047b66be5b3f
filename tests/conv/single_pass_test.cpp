// SPDX-License-Identifier: MIT
// The single-pass conversions against the composition of the four steps, for every variant of the loops.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conv/kernels.h"
#include "conv/registry.h"
#include "conv/utf8_bridge.h"

using namespace conv;

namespace {

// Every loop variant the kernels report as available; each test runs all of them.
std::span<const kernels::Kernels* const> variants() { return kernels::available(); }

// The Windows-1251 page is the single-byte side of every conversion here. The registry must hold
// it, because the lookup result is dereferenced without a check.
const CodePage& kNormal = *find_encoding("windows-1251")->page;

// The reference goes through the wide form in two separate steps, one for each direction.
std::string composed_norm_utf8(std::string_view norm) { return Wide_Utf8Convert(Norm_WideConvert(norm)); }
std::string composed_utf8_norm(std::string_view utf8) { return Wide_NormConvert(Utf8_WideConvert(utf8)); }

// Where a refusal starts, by the decoding rules read literally.
std::optional<std::size_t> reference_fault(std::string_view utf8) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < utf8.size()) {
    const unsigned char b = at(i);
    // The lead byte alone decides the length: below 0x80 one byte, bit 0x20 set three, otherwise
    // two. The lead itself is never refused, so 0x80 reads as a two-byte lead and 0xA0 or 0xF0 as
    // a three-byte one.
    const std::size_t length = b < 0x80 ? 1 : (b & 0x20) ? 3 : 2;
    for (std::size_t k = 1; k < length; ++k)
      if (i + k >= utf8.size() || (at(i + k) & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::nullopt;
}

// Runs one variant over `in` placed at a chosen offset inside a larger buffer, and checks that it stays inside
// the room it was given.
std::string run_norm_utf8(const kernels::Kernels& k, std::string_view in, std::size_t offset = 0) {
  std::string src(offset, 'x');
  src += in;
  const std::size_t size = k.page_to_utf8_size(kNormal, src.data() + offset, in.size());
  std::string out(size + 1, '#');
  const std::size_t written = k.page_to_utf8(kNormal, src.data() + offset, in.size(), out.data());
  EXPECT_EQ(written, size);
  EXPECT_EQ(out[size], '#') << "wrote past the room";
  out.resize(size);
  return out;
}

// The defaulted == compares text and fault together, so a variant that refuses at another offset,
// or accepts with other text, fails.
struct Decoded {
  std::string text;
  std::optional<std::size_t> fault;
  bool operator==(const Decoded&) const = default;
};

// The output has room for in.size() bytes plus a guard. The final true marks the input as the last
// piece, so a cut-off sequence is refused rather than left unread.
Decoded run_utf8_norm(const kernels::Kernels& k, std::string_view in, std::size_t offset = 0) {
  std::string src(offset, 'x');
  src += in;
  std::string out(in.size() + 1, '#');
  const auto r =
      k.utf8_to_page(kNormal, kernels::Utf8Rules::kLenient, true, src.data() + offset, in.size(), out.data(), true);
  EXPECT_EQ(out[in.size()], '#') << "wrote past the room";
  // A refusal keeps only its position; for this to equal composed, the composition must give empty
  // text for input the reference refuses.
  if (!r.result.ok()) return {"", r.result.position};
  // On acceptance the whole input must have been read.
  EXPECT_EQ(r.result.position, in.size());
  out.resize(r.written);
  return {out, std::nullopt};
}

Decoded composed(std::string_view utf8) { return {composed_utf8_norm(utf8), reference_fault(utf8)}; }

std::string bytes(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

// Each variant sees all 256 single bytes and all 65536 pairs.
TEST(SinglePass, NormToUtf8OnEveryByteAndEveryPair) {
  for (const auto* k : variants()) {
    SCOPED_TRACE(k->name);
    for (unsigned a = 0; a < 256; ++a) {
      ASSERT_EQ(run_norm_utf8(*k, bytes({a})), composed_norm_utf8(bytes({a}))) << a;
      for (unsigned b = 0; b < 256; ++b)
        ASSERT_EQ(run_norm_utf8(*k, bytes({a, b})), composed_norm_utf8(bytes({a, b}))) << a << " " << b;
    }
  }
}

TEST(SinglePass, Utf8ToNormOnEveryByteAndEveryPair) {
  for (const auto* k : variants()) {
    SCOPED_TRACE(k->name);
    for (unsigned a = 0; a < 256; ++a) {
      ASSERT_EQ(run_utf8_norm(*k, bytes({a})), composed(bytes({a}))) << a;
      for (unsigned b = 0; b < 256; ++b)
        ASSERT_EQ(run_utf8_norm(*k, bytes({a, b})), composed(bytes({a, b}))) << a << " " << b;
    }
  }
}

// Triples and quadruples over the bytes where the rules change.
TEST(SinglePass, Utf8ToNormOnShortSequencesOfBoundaryBytes) {
  // Twenty boundary bytes give 160000 quadruples per variant, each also checked through its
  // three-byte prefix.
  const std::vector<unsigned> edge{0x00, 0x41, 0x7F, 0x80, 0x81, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                   0xC2, 0xD0, 0xD1, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xFF};
  for (const auto* k : variants()) {
    SCOPED_TRACE(k->name);
    for (unsigned a : edge)
      for (unsigned b : edge)
        for (unsigned c : edge)
          for (unsigned d : edge) {
            const std::string in = bytes({a, b, c, d});
            ASSERT_EQ(run_utf8_norm(*k, in), composed(in)) << a << " " << b << " " << c << " " << d;
            ASSERT_EQ(run_utf8_norm(*k, in.substr(0, 3)), composed(in.substr(0, 3)));
          }
  }
}

// Text that looks like the real thing: Russian words in UTF-8, ASCII, punctuation, CR LF, a few characters of two
// and three bytes from elsewhere, and now and then a broken byte.
std::string random_utf8(std::mt19937& rng, std::size_t length, int faults_per_mille) {
  // Besides letters and punctuation, some pieces are accepted only under the length rule of
  // reference_fault. For example, "\xF0\x9F\x98\x80\x80" reads as a three-byte form F0 9F 98
  // followed by a two-byte form 80 80.
  static const std::vector<std::string> pieces = {"\xD0\xBF\xD1\x80\xD0\xB8",
                                                  "\xD0\x92",
                                                  "\xD1\x91",
                                                  "\xD0\x81",
                                                  " ",
                                                  " ",
                                                  "\r\n",
                                                  ",",
                                                  "abc",
                                                  "\xC2\xAB",
                                                  "\xC2\xBB",
                                                  "\xE2\x80\x94",
                                                  "\xE2\x84\x96",
                                                  "\xC3\xA9",
                                                  "\xEF\xBB\xBF",
                                                  "\xC0\x80",
                                                  "\x90\x80",
                                                  "\xA0\x80\x80",
                                                  "\xF0\x9F\x98\x80\x80",
                                                  "\xED\xA0\xBD",
                                                  "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB5\xD1\x8F"};
  std::string text;
  // The text can end up longer than length by up to the last piece added.
  while (text.size() < length) {
    // faults_per_mille is a chance out of 1000, so 0 gives text built only from the pieces.
    if (static_cast<int>(rng() % 1000) < faults_per_mille) {
      switch (rng() % 3) {
        case 0:
          text += static_cast<char>(rng());
          break;  // any byte
        case 1:
          // Dropping the last byte can cut a multi-byte piece in the middle.
          if (!text.empty()) text.pop_back();
          break;  // a sequence loses its end
        default:
          text += static_cast<char>(0xC0 + rng() % 0x40);
          break;  // a lead byte
      }
    } else {
      text += pieces[rng() % pieces.size()];
    }
  }
  return text;
}

TEST(SinglePass, LongRandomInputsIncludingMalformedOnes) {
  std::mt19937 rng(2024);
  for (const auto* k : variants()) {
    SCOPED_TRACE(k->name);
    for (int round = 0; round < 400; ++round) {
      const std::size_t length = rng() % 5000;
      // A quarter of the rounds have no breaks, a quarter have 1 per thousand, and half have 20.
      const int faults = round % 4 == 0 ? 0 : round % 4 == 1 ? 1 : 20;
      const std::string utf8 = random_utf8(rng, length, faults);
      const std::size_t offset = rng() % 64;
      ASSERT_EQ(run_utf8_norm(*k, utf8, offset), composed(utf8)) << "round " << round;
      std::string norm(length, '\0');
      // About a third of the single-byte text is ASCII; the rest is high bytes.
      for (char& c : norm) c = static_cast<char>(rng() % 3 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
      ASSERT_EQ(run_norm_utf8(*k, norm, offset), composed_norm_utf8(norm)) << "round " << round;
    }
  }
}

TEST(SinglePass, PublicFunctionsAgreeWithTheComposition) {
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    // Up to 100000 bytes, long enough for many blocks. Odd rounds add breaks, so the fault offsets
    // are compared as well as the text.
    const std::string utf8 = random_utf8(rng, rng() % 100000, round % 2);
    EXPECT_EQ(Utf8_NormConvert(utf8), composed_utf8_norm(utf8));
    EXPECT_EQ(Utf8_NormDecode(utf8).fault, reference_fault(utf8));
    EXPECT_EQ(Utf8_FirstFault(utf8), reference_fault(utf8));
    // The single-byte input comes from converting clean text, so it holds only bytes that came
    // from UTF-8.
    const std::string norm = Utf8_NormConvert(random_utf8(rng, 50000, 0));
    EXPECT_EQ(Norm_Utf8Convert(norm), composed_norm_utf8(norm));
  }
}

// A sequence of each kind, whole or broken, at every position of a text long enough for several vector blocks:
// the blocks' edges fall inside it everywhere.
TEST(SinglePass, EverySequenceKindAtEveryPosition) {
  // Copies are added until the base holds at least 300 bytes: 28 copies give 308.
  const std::string letters = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5 ";  // 11 bytes
  std::string base;
  while (base.size() < 300) base += letters;
  const char* const inserts[] = {"\xD0\x90",
                                 "\xC2\xAB",
                                 "\xE2\x80\x94",
                                 "\xD0",
                                 "\xD0"
                                 "A",
                                 "\xE2\x80"
                                 "A",
                                 "\x90\x80",
                                 "\xA0\x80\x80",
                                 "\x80",
                                 "\xE2",
                                 "A"};
  for (const auto* k : variants()) {
    for (const char* insert : inserts) {
      for (std::size_t at = 0; at < 200; ++at) {
        // Split the base only between sequences: move `at` back to a sequence start.
        std::size_t cut = at;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        const std::string in = base.substr(0, cut) + insert + base.substr(cut);
        SCOPED_TRACE(testing::Message() << k->name << ", insert at " << cut);
        ASSERT_EQ(run_utf8_norm(*k, in), composed(in));
        // The same input cut just after the insert puts a broken or partial insert at the very end
        // of the text.
        ASSERT_EQ(run_utf8_norm(*k, in.substr(0, cut + std::strlen(insert))),
                  composed(in.substr(0, cut + std::strlen(insert))));
      }
    }
  }
}

// A sequence cut off by the end of a piece that is not the last waits for the next piece.
TEST(SinglePass, StepLeavesACutOffSequenceUnread) {
  struct Case {
    const char* name;
    std::string in;
    std::size_t read;
    bool refused;
  };
  const Case cases[] = {
      {"two-byte lead at the end", "ab\xD0", 2, false},
      {"three-byte form cut after one trail", "ab\xE2\x82", 2, false},
      {"three-byte lead at the end", "\xE2", 0, false},
      {"a bad trail is refused at once",
       "ab\xE2"
       "A",
       2, true},
      {"complete", "ab\xD0\x90", 4, false},
  };
  for (const auto* k : variants()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << k->name << ": " << c.name);
      std::string out(c.in.size(), '\0');
      // The final false marks this as a piece that is not the last, so a sequence open at its end
      // is left for the next piece.
      const auto r =
          k->utf8_to_page(kNormal, kernels::Utf8Rules::kLenient, true, c.in.data(), c.in.size(), out.data(), false);
      // The position is how many bytes were read. For "ab\xD0" it is 2, with the lead left for the
      // next piece.
      EXPECT_EQ(r.result.position, c.read);
      EXPECT_EQ(!r.result.ok(), c.refused);
    }
  }
}

TEST(SinglePass, StreamInPiecesOfAnySizeGivesTheWholeConversion) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    const std::string utf8 = random_utf8(rng, rng() % 3000, round % 3 == 0 ? 0 : 2);
    const Utf8Decoded whole = Utf8_NormDecode(utf8);
    Utf8NormStream stream;
    std::string text;
    std::size_t at = 0;
    while (at < utf8.size()) {
      // Every fifth round uses pieces of 1 to 3 bytes; the others use 0 to 699. min keeps the last
      // piece inside the text.
      const std::size_t piece = std::min<std::size_t>(utf8.size() - at, round % 5 == 0 ? 1 + rng() % 3 : rng() % 700);
      // Each feed writes into a buffer two bytes longer than its piece, which is then cut to the
      // count feed returns.
      std::string out(piece + 2, '\0');
      out.resize(stream.feed(std::string_view(utf8).substr(at, piece), out.data()));
      text += out;
      at += piece;
    }
    // finish decides whether the whole stream was accepted, which is compared with the one-shot
    // decode of the same text.
    const bool accepted = stream.finish();
    ASSERT_EQ(accepted, static_cast<bool>(whole)) << "round " << round;
    ASSERT_EQ(stream.fault(), whole.fault) << "round " << round;
    // The text is compared only on acceptance, since a refused stream's output before the fault
    // need not match.
    if (accepted) {
      ASSERT_EQ(text, whole.text) << "round " << round;
    }
  }
}

// The check that converts nothing, fed the same pieces as the stream (down to single bytes, so that a sequence stays
// open across several of them), refuses the same inputs at the same offsets. The broken bytes are any of 0x80-0xFF:
// the lenient rules take some of them as leads.
TEST(SinglePass, CheckInPiecesRefusesWhereTheStreamRefuses) {
  std::mt19937 rng(100);
  for (int round = 0; round < 2000; ++round) {
    const std::string utf8 = random_utf8(rng, rng() % 400, round % 4 == 0 ? 0 : round % 4 == 1 ? 1 : 30);
    Utf8NormStream stream;
    Utf8NormCheck check;
    for (std::size_t at = 0; at < utf8.size();) {
      // Even rounds feed 0 to 3 bytes at a time, so a single sequence often spans several feeds.
      const std::size_t piece = std::min<std::size_t>(utf8.size() - at, round % 2 == 0 ? rng() % 4 : rng() % 300);
      std::string out(piece + 2, '\0');
      stream.feed(std::string_view(utf8).substr(at, piece), out.data());
      check.feed(std::string_view(utf8).substr(at, piece));
      at += piece;
    }
    ASSERT_EQ(check.finish(), stream.finish()) << "round " << round;
    ASSERT_EQ(check.fault(), stream.fault()) << "round " << round;
    // Both piecewise results must also match the one-shot Utf8_FirstFault on the whole text.
    ASSERT_EQ(check.fault(), Utf8_FirstFault(utf8)) << "round " << round;
  }
}

}  // namespace
