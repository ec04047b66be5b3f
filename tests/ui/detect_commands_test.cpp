// SPDX-License-Identifier: MIT
// What the window says about encodings, free of widgets: the pane menu's two entries and the file run's extra line.

#include "ui/detect_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "conv/recode.h"
#include "conv/registry.h"
#include "conv/utf8_bridge.h"

using filerun::FileRunMode;
using filerun::FileRunOutcome;
using filerun::FileRunStatus;

namespace {

// The test sentence in UTF-8; the other forms of it are derived from it with the helpers below.
const std::string kSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
// Gives the bytes this file treats as Windows-1251 text: the 1251 cases are built with it, and the
// pane repair expects its result.
std::string normal(const std::string& utf8) { return conv::Utf8_NormConvert(utf8); }
// Goes through normal() first because the KOI8-R table here is applied to Windows-1251 bytes, not
// to UTF-8.
std::string koi8(const std::string& utf8) { return conv::Win_KoiConvert(normal(utf8)); }

// An expected line starts with "\n", so it can be added straight to the run's message; an empty
// string means no line is added.
TEST(InputLookLine, NamesAnInputThatAlreadyLooksLikeWhatTheRunMakes) {
  // Only the status is set; every other case passes a value-initialized outcome instead.
  FileRunOutcome failed;
  failed.status = FileRunStatus::kInputFailed;
  struct Case {
    const char* label;
    FileRunMode mode;
    FileRunOutcome outcome;
    std::string head;
    std::string line;  // "" for none
  };
  // Each mode gets a line only where the head looks like what the run produces or unlike what it
  // reads. ASCII, an empty head and binary bytes give no line in either mode.
  const Case cases[] = {
      {"encode on UTF-8 encodes twice",
       FileRunMode::kEncode,
       {},
       kSentence,
       "\nВходной файл уже похож на текст в UTF-8: его текст закодирован в UTF-8 повторно."},
      {"encode on 1251 is what it is for", FileRunMode::kEncode, {}, normal(kSentence), ""},
      {"decode on 1251",
       FileRunMode::kDecode,
       {},
       normal(kSentence),
       "\nВходной файл похож на текст в кодировке windows-1251, а не в UTF-8."},
      {"decode on KOI8-R",
       FileRunMode::kDecode,
       {},
       koi8(kSentence),
       "\nВходной файл похож на текст в кодировке koi8-r, а не в UTF-8."},
      {"decode on UTF-8 is what it is for", FileRunMode::kDecode, {}, kSentence, ""},
      {"ASCII is both", FileRunMode::kEncode, {}, "plain text\r\n", ""},
      {"nothing read", FileRunMode::kDecode, {}, "", ""},
      {"binary", FileRunMode::kDecode, {}, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0", 18), ""},
      {"a failed run says nothing more", FileRunMode::kEncode, failed, kSentence, ""},
  };
  for (const Case& c : cases) {
    // The cases share one test, so the label names the failing case.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(commands::inputLookLine(c.mode, c.outcome, c.head), c.line);
  }
}

// Only the start of each description is checked, so whatever follows, such as the confidence value
// after "уверенность ", may vary.
TEST(DescribeEncoding, SaysWhatTheBytesLookLike) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string begins;
  };
  const Case cases[] = {
      {"KOI8-R", koi8(kSentence), "Текст похож на koi8-r (русский), уверенность "},
      {"Windows-1251", normal(kSentence), "Текст похож на windows-1251 (русский), уверенность "},
      {"UTF-8, Ukrainian", "Ґанок, їжак і єдність — це слова.", "Текст похож на utf-8 (украинский)"},
      {"ASCII", "plain text", "Текст состоит из одних символов ASCII"},
      {"German in Latin-1",
       "Gr\xFC\xDF"
       "e aus M\xFC"
       "nchen, sch\xF6nes Wetter.",
       "Текст похож на windows-1252 (de, не похоже на кириллицу)"},
      {"bytes of no language", std::string("\x8F\xE3\x9B\xF1\x87\xA9\xFE\x81\xC4\x9D\xEE\x83\xB5\x97\xFA\x8B", 16),
       "Кодировка не определена (unknown): не похоже на кириллицу."},
      {"empty", "", "Текст пуст."},
      {"binary",
       std::string("\x7F"
                   "ELF\2\1\1\0\0\0\0\0\0\0\0\0",
                   16),
       "Похоже на двоичные данные"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // If the description is shorter than the expected start, substr returns the whole string and
    // the comparison fails without throwing.
    EXPECT_EQ(commands::describeEncoding(c.bytes).substr(0, c.begins.size()), c.begins);
  }
}

// A repair returns new bytes only when it succeeds; otherwise the pane is left alone, and the
// message says why in both cases.
TEST(RepairPaneText, RepairsInNormalTextOrSaysWhyNot) {
  struct Case {
    const char* label;
    std::string bytes;  // the pane's bytes, shown as Windows-1251 characters
    // nullopt expects no replacement bytes; the pane keeps what it held.
    std::optional<std::string> repaired;
    std::string message;
  };
  const Case cases[] = {
      // UTF-8 bytes in the pane show as "РџСЂРёРІРµС‚".
      {"UTF-8 shown as 1251", "Привет, мир", normal("Привет, мир"), "Исправлено: utf-8 прочитан как windows-1251."},
      {"KOI8-R shown as 1251", koi8(kSentence), normal(kSentence), "Исправлено: koi8-r прочитан как windows-1251."},
      {"fine", normal(kSentence), std::nullopt, "Текст не нуждается в исправлении."},
      {"repaired text has a character 1251 lacks", "Привет ☺ и пока", std::nullopt,
       "Исправленный текст (utf-8 прочитан как windows-1251) содержит символы, которых нет в кодировке windows-1251; "
       "текст оставлен как есть."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const commands::TextRepair r = commands::repairPaneText(c.bytes);
    EXPECT_EQ(r.bytes, c.repaired);
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace

namespace {

// A question comes before a run when the head looks like a different encoding than the one the run
// reads. The page names the encoding that the first button would read in.
TEST(RunQuestion, AsksWhenTheInputLooksLikeOtherTextThanTheRunReads) {
  struct Case {
    const char* label;
    FileRunMode mode;
    std::string head;
    std::string text;  // "" when the run asks nothing
    const char* page;  // the page the first button reads in, or nullptr
  };
  // In the cut-sample case, substr(0, 1) keeps only the lead byte of the sentence's first two-byte
  // letter, so a head that ends inside a character must still count as UTF-8.
  const Case cases[] = {
      {"encode on 1251 asks nothing", FileRunMode::kEncode, normal(kSentence), "", nullptr},
      {"encode on KOI8-R", FileRunMode::kEncode, koi8(kSentence),
       "Входной файл похож на текст в кодировке KOI8-R, а не Windows-1251.", "koi8-r"},
      {"encode on UTF-8", FileRunMode::kEncode, kSentence,
       "Входной файл похож на текст в кодировке UTF-8, а не Windows-1251.", nullptr},
      {"decode on UTF-8 asks nothing", FileRunMode::kDecode, kSentence, "", nullptr},
      {"a sample cut inside a character asks nothing", FileRunMode::kDecode,
       kSentence + "\r\n" + kSentence.substr(0, 1), "", nullptr},
      {"decode on 1251", FileRunMode::kDecode, normal(kSentence),
       "Входной файл похож на текст в кодировке Windows-1251, а не UTF-8.", nullptr},
      {"plain ASCII asks nothing", FileRunMode::kEncode, "plain text, nothing to ask\r\n", "", nullptr},
      {"binary data asks nothing", FileRunMode::kDecode, std::string("\0\1\2\3\0\0\x10", 7), "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<commands::RunQuestion> q = commands::runQuestion(c.mode, c.head);
    if (c.text.empty()) {
      // gtest evaluates the streamed text only when the check fails, so q->text is read only when
      // q holds a value.
      EXPECT_FALSE(q) << q->text;
      continue;
    }
    // ASSERT stops the case here, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(q);
    EXPECT_EQ(q->text, c.text);
    if (c.page == nullptr) {
      EXPECT_EQ(q->page, nullptr);
    } else {
      // Compares pointers: the page must be the same table the registry holds under that name.
      EXPECT_EQ(q->page, conv::find_encoding(c.page)->page);
    }
  }
}

}  // namespace
