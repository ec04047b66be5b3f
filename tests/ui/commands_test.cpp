// SPDX-License-Identifier: MIT
// The pane model and the four in-window commands, on panes in memory; a file run into such panes and the
// words after it.

#include "ui/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conv/utf8_bridge.h"
#include "tests/support/temp_dir.h"
#include "ui/file_commands.h"
#include "ui/system_reason.h"
#include "ui/wording.h"

using filerun::FileRunMode;
using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::FileRunStep;
using filerun::kFileRunPiece;
using textfile::OutputFate;
using textfile::TLineFile;

using namespace std::string_literals;
using conv::Norm_Utf8Convert;

namespace {

// The Russian noun form follows the last two digits: 1, 21, 101 and 1001 take the singular; 2, 4,
// 22 and 1024 the few-form; 0, 5 to 20, 25, 111, 112 and 1011 the many-form. Groups of thousands
// are split by U+202F from 10000 upward (1024 stays whole), and U+00A0 joins the number to its
// noun.
TEST(countOf, TakesTheFormTheNumberAsksFor) {
  struct Case {
    std::uint64_t n;
    const char* lines;
    const char* bytes;
  };
  const Case cases[] = {
      {0, "0\u00A0строк", "0\u00A0байт"},
      {1, "1\u00A0строка", "1\u00A0байт"},
      {2, "2\u00A0строки", "2\u00A0байта"},
      {4, "4\u00A0строки", "4\u00A0байта"},
      {5, "5\u00A0строк", "5\u00A0байт"},
      {10, "10\u00A0строк", "10\u00A0байт"},
      {11, "11\u00A0строк", "11\u00A0байт"},
      {12, "12\u00A0строк", "12\u00A0байт"},
      {14, "14\u00A0строк", "14\u00A0байт"},
      {15, "15\u00A0строк", "15\u00A0байт"},
      {20, "20\u00A0строк", "20\u00A0байт"},
      {21, "21\u00A0строка", "21\u00A0байт"},
      {22, "22\u00A0строки", "22\u00A0байта"},
      {25, "25\u00A0строк", "25\u00A0байт"},
      {101, "101\u00A0строка", "101\u00A0байт"},
      {111, "111\u00A0строк", "111\u00A0байт"},
      {112, "112\u00A0строк", "112\u00A0байт"},
      {1001, "1001\u00A0строка", "1001\u00A0байт"},
      {1011, "1011\u00A0строк", "1011\u00A0байт"},
      {1024, "1024\u00A0строки", "1024\u00A0байта"},
      {10000, "10\u202F000\u00A0строк", "10\u202F000\u00A0байт"},
      {1870036, "1\u202F870\u202F036\u00A0строк", "1\u202F870\u202F036\u00A0байт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(countOf(c.n, kLines), c.lines);
    EXPECT_EQ(countOf(c.n, kBytes), c.bytes);
  }
}

// Each lone CR or LF becomes CR LF, and only a CR directly followed by LF is kept as one line end;
// so LF CR counts as two line ends, and in CR CR LF the first CR stands alone. Other bytes, NUL
// included, pass through unchanged.
TEST(normalizeLineEnds, LoneBytesBecomeCrLf) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone LF", "a\nb", "a\r\nb"},
      {"lone CR", "a\rb", "a\r\nb"},
      {"CR as the last byte", "ab\r", "ab\r\n"},
      {"LF as the first byte", "\nab", "\r\nab"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"CR CR LF", "\r\r\n", "\r\n\r\n"},
      {"other bytes untouched", "\x00\x85\xA0\xFF"s, "\x00\x85\xA0\xFF"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizeLineEnds(c.in), c.out);
  }
}

// writes() counts stores into the pane; "touched" shows whether a store happened. Text is cut at
// its first NUL and then normalised, and a result equal to the current content is not stored at
// all.
TEST(PaneReplaceText, StoresNormalisedTextUpToNulAndSkipsEqualText) {
  struct Case {
    const char* name;
    std::string before, text, after;
    bool touched;
  };
  const Case cases[] = {
      {"new text", "old", "new", "new", true},
      {"same text leaves the pane alone", "abc\r\n", "abc\r\n", "abc\r\n", false},
      {"equal after normalising leaves it alone", "a\r\nb", "a\nb", "a\r\nb", false},
      {"empty into empty leaves it alone", "", "", "", false},
      {"empty empties", "abc", "", "", true},
      {"lone CR and LF are stored as CR LF", "", "a\rb\nc", "a\r\nb\r\nc", true},
      {"text is cut at its first NUL", "", "ab\0cd\0e"s, "ab", true},
      {"NUL first stores nothing", "abc", "\0abc"s, "", true},
      {"no line end is added", "", "abc", "abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane pane(c.before);
    pane.PaneReplaceText(c.text);
    EXPECT_EQ(pane.PaneReadText(), c.after);
    EXPECT_EQ(pane.writes() > 0, c.touched);
  }
}

// Capacity 4 is checked on the stored form, not the given one: "abc\n" becomes 5 bytes once
// normalised and is refused, while "ab\0cdefgh" is 2 bytes once cut. A refused text leaves the old
// content and makes no store.
TEST(PaneReplaceText, RefusesTextLongerThanItsCapacity) {
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"at capacity", "abcd", false},
      {"one byte over", "abcde", true},
      {"over only once the LF became CR LF", "abc\n", true},
      {"under once cut at a NUL", "ab\0cdefgh"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane pane("kept", 4);
    if (c.refused) {
      try {
        pane.PaneReplaceText(c.text);
        ADD_FAILURE() << "no refusal";
      } catch (const EInvalidOperation& e) {
        // The refusal's text is the same one the application test expects to reach the error box
        // with a full stop added.
        EXPECT_STREQ(e.what(), "Text exceeds memo capacity");
      }
      EXPECT_EQ(pane.PaneReadText(), "kept");
      EXPECT_EQ(pane.writes(), 0);
    } else {
      EXPECT_NO_THROW(pane.PaneReplaceText(c.text));
    }
  }
}

// A line is stored with CR LF after it, unless the pane ends in text with no line end; then CR LF
// goes first and the line is left open, as "abc" then "x" and "y" gives "abc\r\nx\r\ny". A NUL
// cuts the line and drops its CR LF, which the next append then puts in front.
TEST(PaneAppendLine, EndsTheLineOrStartsANewOne) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> lines;
    std::string after;
  };
  const Case cases[] = {
      {"one line into an empty pane", "", {"abc"}, "abc\r\n"},
      {"two lines", "", {"abc", "def"}, "abc\r\ndef\r\n"},
      {"after text without a line end", "abc", {"x"}, "abc\r\nx"},
      {"and the next one the same way", "abc", {"x", "y"}, "abc\r\nx\r\ny"},
      {"empty line into an empty pane", "", {""}, "\r\n"},
      {"empty line after text without a line end", "abc", {""}, "abc\r\n"},
      {"NUL drops the rest and the CR LF behind it", "", {"ab\0cd"s}, "ab"},
      {"a pane left without a line end by a NUL", "", {"ab\0"s, "cd"}, "ab\r\ncd"},
      {"NUL in the second branch keeps the CR LF before", "abc", {"x\0y"s}, "abc\r\nx"},
      {"line of a NUL alone appends nothing", "", {"\0"s}, ""},
      {"the line is not normalised", "", {"a\rb"}, "a\rb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane pane(c.before);
    for (const std::string& line : c.lines) pane.PaneAppendLine(line);
    EXPECT_EQ(pane.PaneReadText(), c.after);
  }
}

// Capacity 10: "abc\r\n" and "def\r\n" fill it exactly, while "defg\r\n" would make 11 and is
// dropped together with every later line. "abcdefgh" cut at NUL is 8 bytes with no CR LF; "x"
// would then need "\r\nx", 11 bytes, so it is dropped too.
TEST(PaneAppendLine, DropsWhatGoesBeyondTheCapacityFromThereOn) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string after;
  };
  // Capacity 10 bytes.
  const Case cases[] = {
      {"lines that fit exactly", {"abc", "def"}, "abc\r\ndef\r\n"},
      {"the line that would pass it is dropped", {"abc", "defg"}, "abc\r\n"},
      {"and every later one, short or not", {"abc", "defg", "", "x"}, "abc\r\n"},
      {"a first line longer than the pane", {"abcdefghi", "x"}, ""},
      {"a NUL cut counts only what is kept", {"abcdefgh\0ij"s, "x"}, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane pane(std::string(), 10);
    for (const std::string& line : c.lines) pane.PaneAppendLine(line);
    EXPECT_EQ(pane.PaneReadText(), c.after);
  }
}

// Capacity 4: "abcdef" overflows, and from then on even "a" is dropped. PaneClear allows appends
// again, giving "a\r\n"; "bcd\r\n" would go over; after PaneReplaceText appends work again, and
// "\r\ny" brings the pane to exactly 4 bytes.
TEST(PaneAppendLine, ClearingOrReplacingTakesAppendsAgain) {
  TStringPane pane(std::string(), 4);
  pane.PaneAppendLine("abcdef");
  pane.PaneAppendLine("a");
  EXPECT_EQ(pane.PaneReadText(), "");
  pane.PaneClear();
  pane.PaneAppendLine("a");
  EXPECT_EQ(pane.PaneReadText(), "a\r\n");
  pane.PaneAppendLine("bcd");
  pane.PaneReplaceText("x");
  pane.PaneAppendLine("y");
  EXPECT_EQ(pane.PaneReadText(), "x\r\ny");
}

// Unlike PaneReplaceText, replaceContentAsIs stores bytes without normalising, so the lone LF and
// CR inside lines survive; equal content still causes no store, and too much content is refused
// with the old text kept.
TEST(replaceContentAsIs, TakesAnotherPanesContentWithItsLoneLineBreaks) {
  TStringPane source;
  source.PaneAppendLine("a\nb");  // an overlong LF decoded inside a line
  source.PaneAppendLine("c\r");
  ASSERT_EQ(source.content(), "a\nb\r\nc\r\r\n");
  TStringPane target("old");
  target.replaceContentAsIs(source.content());
  EXPECT_EQ(target.PaneReadText(), source.content());
  EXPECT_EQ(target.writes(), 1);
  target.replaceContentAsIs(source.content());
  EXPECT_EQ(target.writes(), 1);  // equal content leaves the pane alone
  TStringPane small("kept", 4);
  EXPECT_THROW(small.replaceContentAsIs("abcde"), EInvalidOperation);
  EXPECT_EQ(small.PaneReadText(), "kept");
}

TEST(PaneClear, Empties) {
  TStringPane pane("abc\r\n");
  pane.PaneClear();
  EXPECT_EQ(pane.PaneReadText(), "");
}

using Command = void (*)(TTextPane&, TTextPane&, const TInfoSink&);

// One in-window command on two panes: their content before the call and what each must hold after
// it.
struct CommandCase {
  const char* name;
  Command command;
  std::string window1, window2;  // before
  std::string expect1, expect2;  // after
};

// Привет in Windows-1251, KOI8-R and UTF-8.
const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kPrivetKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// BitBtn4 turns Window 1 into KOI8-R in Window 2 and BitBtn3 does the reverse; BitBtn2 turns
// Window 1 into UTF-8 in Window 2 and BitBtn1 does the reverse. The source pane stays as it was,
// while the target gets normalised line ends, and an empty source empties the target.
TEST(Commands, ConvertTheSourcePaneIntoTheOther) {
  const CommandCase cases[] = {
      {"Привет to KOI8-R", commands::BitBtn4Click, kPrivetWin, "", kPrivetWin, kPrivetKoi},
      {"Привет from KOI8-R", commands::BitBtn3Click, "", kPrivetKoi, kPrivetWin, kPrivetKoi},
      {"Привет to UTF-8", commands::BitBtn2Click, kPrivetWin, "x", kPrivetWin, kPrivetUtf8},
      {"Привет from UTF-8", commands::BitBtn1Click, "x", kPrivetUtf8, kPrivetWin, kPrivetUtf8},
      {"А to UTF-8", commands::BitBtn2Click, "\xC0", "", "\xC0", "\xD0\x90"},
      {"А from UTF-8", commands::BitBtn1Click, "", "\xD0\x90", "\xC0", "\xD0\x90"},
      {"lone LF and CR reach the target as CR LF", commands::BitBtn4Click, "a\nb\rc", "", "a\nb\rc", "a\r\nb\r\nc"},
      {"lone LF from Window 2", commands::BitBtn3Click, "", "a\nb", "a\r\nb", "a\nb"},
      {"a closing CR LF stays", commands::BitBtn2Click, "ab\r\n", "", "ab\r\n", "ab\r\n"},
      {"no closing line end is added", commands::BitBtn1Click, "", "ab\r\ncd", "ab\r\ncd", "ab\r\ncd"},
      {"ASCII passes unchanged", commands::BitBtn3Click, "", "Hello, world!\r\n", "Hello, world!\r\n",
       "Hello, world!\r\n"},
      {"an empty source empties the target", commands::BitBtn4Click, "", "old", "", ""},
      {"an empty Window 2 empties Window 1", commands::BitBtn1Click, "old", "", "", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane window1(c.window1), window2(c.window2);
    int messages = 0;
    // The info sink only counts its calls: a conversion that succeeds must send no message at all.
    c.command(window1, window2, [&](std::string_view) { ++messages; });
    EXPECT_EQ(window1.PaneReadText(), c.expect1);
    EXPECT_EQ(window2.PaneReadText(), c.expect2);
    EXPECT_EQ(messages, 0);
  }
}

// Running a command twice on the same panes stores nothing the second time, because the target
// already holds equal content.
TEST(Commands, SecondRunTouchesNothing) {
  const Command all[] = {commands::BitBtn1Click, commands::BitBtn2Click, commands::BitBtn3Click,
                         commands::BitBtn4Click};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("BitBtn" + std::to_string(i + 1) + "Click");
    // Window 2 ends in a lone LF, so the commands that read it also meet a line end that has to be
    // normalised.
    TStringPane window1(kPrivetWin + "\r\n"), window2(kPrivetUtf8 + "\n");
    all[i](window1, window2, {});
    const int writes = window1.writes() + window2.writes();
    all[i](window1, window2, {});
    EXPECT_EQ(window1.writes() + window2.writes(), writes);
  }
}

TEST(Commands, RefusedUtf8LeavesWindow1AndSaysWhere) {
  struct Case {
    const char* name;
    std::string window2;
    const char* where;  // the line and the place in it, from 1
  };
  const Case cases[] = {
      {"only the last byte is wrong", "\xD0\x90\xD0\x90\xD0", "в строке 1, 5-й по счёту."},
      {"a stray byte in the middle",
       "ab\xD0"
       "cd",
       "в строке 1, 3-й по счёту."},
      {"on the second line", "ab\r\n\xD0\x90\xD0", "в строке 2, 3-й по счёту."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane window1(kPrivetWin), window2(c.window2);
    std::vector<std::string> messages;
    commands::BitBtn1Click(window1, window2, [&](std::string_view text) { messages.emplace_back(text); });
    EXPECT_EQ(window1.PaneReadText(), kPrivetWin);
    // No store at all: Window 1 is not even rewritten with its own text.
    EXPECT_EQ(window1.writes(), 0);
    EXPECT_EQ(window2.PaneReadText(), c.window2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("UTF-8"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(std::string("первый неверный знак — ") + c.where), std::string::npos) << messages[0];
  }
}

TEST(notUtf8Message, SaysWhatWindow2ShouldHoldOrThatItHoldsOrdinaryText) {
  const std::string fault =
      "Окно 2 не содержит правильного текста UTF-8: первый неверный знак — в строке 1, 1-й по счёту. "
      "Окно 1 не изменено.\n";
  // The example is what Window 2 shows for the UTF-8 bytes of «Привет»: each byte as its Windows-1251 character.
  const std::string shown = Norm_Utf8Convert(kPrivetUtf8);
  // The assert pins down the converted example, so the expected message below is built from a
  // known string.
  ASSERT_EQ(shown, "РџСЂРёРІРµС‚");
  struct Case {
    const char* name;
    std::optional<std::string> foreign;
    std::string message;
  };
  const Case cases[] = {
      {"Windows-1251 characters only", std::nullopt,
       fault + "Окно 2 должно содержать байты UTF-8, показанные как символы Windows-1251: например, «" + shown +
           "» для «Привет»."},
      {"a Greek letter", "α",
       fault + "В окне 2 есть символы, которых нет в Windows-1251 (например, «α»): это обычный текст, а не байты "
               "UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::notUtf8Message("\xD0", 0, c.foreign), c.message);
  }
}

// Window 2 holds 8 bytes while Привет in UTF-8 takes 12, so the refusal escapes the command as an
// exception, with Window 1 as it was and Window 2 keeping its old text.
TEST(Commands, RefusalForSizeLeavesBothPanesAndEscapes) {
  TStringPane window1(kPrivetWin), window2("kept", 8);
  EXPECT_THROW(commands::BitBtn2Click(window1, window2, {}), EInvalidOperation);
  EXPECT_EQ(window1.PaneReadText(), kPrivetWin);
  EXPECT_EQ(window2.PaneReadText(), "kept");
}

// The words after a run for outcomes that real files in a test cannot easily bring about; the rest are
// seen through the window.
TEST(fileRunMessage, NamesTheFileThatFailedAndWhatWasLeftOut) {
  struct Case {
    const char* name;
    FileRunMode mode;
    FileRunOutcome outcome;
    commands::ShownLines shown;
    std::string message;
    // Decides the words of a kept output: when false, an untouched output is reported as never
    // created instead of unchanged.
    bool output_existed = true;  // a file of the output's name was there before the run
  };
  // Builds a failed run. The errno 5 set here does not show in the message, since the reason text
  // is passed in separately as "причина".
  const auto failed = [](FileRunStatus status, FileRunStep step, std::uint64_t lines, OutputFate fate) {
    FileRunOutcome r;
    r.status = status;
    r.step = step;
    r.error = 5;
    r.output = fate;
    r.summary.lines = lines;
    return r;
  };
  // Builds a finished run from its counts: lines read, refused lines and the first of them,
  // whether a Ctrl-Z ended the data, the bytes after it, and whether that count is exact.
  const auto done = [](std::uint64_t lines, std::uint64_t refused, std::uint64_t first, bool ctrl_z,
                       std::uint64_t after, bool exact) {
    FileRunOutcome r;
    r.summary.lines = lines;
    r.summary.refused_lines = refused;
    r.summary.first_refused = first;
    r.summary.ctrl_z_ended = ctrl_z;
    r.summary.bytes_after_ctrl_z = after;
    r.summary.after_ctrl_z_exact = exact;
    return r;
  };
  FileRunOutcome cut = done(5, 0, 0, false, 0, true);
  cut.summary.cut_lines = 2;
  cut.summary.first_cut = 4;
  cut.summary.bytes_cut = 9;
  FileRunOutcome cut_one = cut;
  cut_one.summary.cut_lines = 1;
  cut_one.summary.bytes_cut = 1;
  const auto kE = FileRunMode::kEncode;
  const auto kD = FileRunMode::kDecode;
  // The output name carries a trailing blank, and the message shows it inside the quotes exactly
  // as given.
  const std::string names = "\nВходной файл: «/д/вход.txt»\nВыходной файл: «/д/выход.txt »";
  const std::string encoded = "Кодирование завершено!" + names;
  const std::string decoded = "Раскодирование завершено!" + names;
  // The cases use kKept with output_existed false to show that an output the run never reached is
  // called not created; the cut-pane cases show the note appears as soon as either window shows
  // fewer lines than were read; when a device's byte count after a Ctrl-Z is not exact, "или
  // больше" is added.
  const Case cases[] = {
      {"read failure: the input and the lines read",
       kE,
       failed(FileRunStatus::kInputFailed, FileRunStep::kRead, 3, OutputFate::kKept),
       {3, 3},
       "Ошибка чтения входного файла: причина. До ошибки прочитано: 3\u00A0строки. Выходной файл не изменён." + names},
      {"read failure after one line",
       kE,
       failed(FileRunStatus::kInputFailed, FileRunStep::kRead, 1, OutputFate::kNotCreated),
       {1, 1},
       "Ошибка чтения входного файла: причина. До ошибки прочитано: 1\u00A0строка. Выходной файл не создан." + names},
      {"input close failure",
       kD,
       failed(FileRunStatus::kInputFailed, FileRunStep::kClose, 3, OutputFate::kKept),
       {3, 3},
       "Ошибка при закрытии входного файла: причина." + names},
      {"write failure, an existing output",
       kE,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kWrite, 3, OutputFate::kKept),
       {3, 3},
       "Ошибка записи в выходной файл: причина. Выходной файл не изменён." + names},
      {"write failure on a device",
       kE,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kWrite, 3, OutputFate::kWrittenInPlace),
       {3, 3},
       "Ошибка записи в выходной файл: причина. Выходной файл записан не полностью." + names},
      {"sync failure, a new output",
       kE,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kSync, 3, OutputFate::kNotCreated),
       {3, 3},
       "Ошибка записи выходного файла на диск: причина. Выходной файл не создан." + names},
      {"a copy over the output cut short",
       kE,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kReplace, 3, OutputFate::kPartlyWritten),
       {3, 3},
       "Не удалось заменить выходной файл: причина. Выходной файл записан не полностью." + names},
      {"a long line that could not be held",
       kD,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kHold, 3, OutputFate::kKept),
       {3, 3},
       "Не удалось сохранить длинную строку во временном файле: причина. Выходной файл не изменён." + names},
      {"cancelled",
       kE,
       failed(FileRunStatus::kCancelled, FileRunStep::kRead, 3, OutputFate::kKept),
       {3, 3},
       "Преобразование прервано. Выходной файл не изменён." + names},
      {"cancelled before the output was reached, with no file of its name there",
       kD,
       failed(FileRunStatus::kCancelled, FileRunStep::kOpen, 0, OutputFate::kKept),
       {0, 0},
       "Преобразование прервано. Выходной файл не создан." + names,
       false},
      {"an input that cannot be opened, an output that was there",
       kE,
       failed(FileRunStatus::kInputFailed, FileRunStep::kOpen, 0, OutputFate::kKept),
       {0, 0},
       "Не удалось открыть входной файл: причина. Выходной файл не изменён." + names},
      {"an input that cannot be opened, no output before",
       kE,
       failed(FileRunStatus::kInputFailed, FileRunStep::kOpen, 0, OutputFate::kKept),
       {0, 0},
       "Не удалось открыть входной файл: причина. Выходной файл не создан." + names,
       false},
      {"a failed write of a new output says what the run left",
       kE,
       failed(FileRunStatus::kOutputFailed, FileRunStep::kWrite, 3, OutputFate::kNotCreated),
       {3, 3},
       "Ошибка записи в выходной файл: причина. Выходной файл не создан." + names,
       false},
      {"a Ctrl-Z that ended the data with nothing after it", kE, done(2, 0, 0, true, 0, true), {2, 2}, encoded},
      {"one byte after a Ctrl-Z",
       kE,
       done(2, 0, 0, true, 1, true),
       {2, 2},
       encoded + "\nПосле символа Ctrl-Z, закончившего данные, не преобразовано: 1\u00A0байт."},
      {"bytes after a Ctrl-Z from a device are a lower bound",
       kE,
       done(2, 0, 0, true, 128, false),
       {2, 2},
       encoded + "\nПосле символа Ctrl-Z, закончившего данные, не преобразовано: 128\u00A0байт или больше."},
      {"one refused line and a Ctrl-Z rest, in that order",
       kD,
       done(9, 1, 7, true, 2, true),
       {9, 9},
       decoded + "\nСтрока 7 — не UTF-8; вместо неё записана пустая строка.\n"
                 "После символа Ctrl-Z, закончившего данные, не преобразовано: 2\u00A0байта."},
      {"two refused lines",
       kD,
       done(9, 2, 3, false, 0, true),
       {9, 9},
       decoded + "\nНе в UTF-8: 2\u00A0строки (первая — строка 3); вместо них записаны пустые строки."},
      {"twenty-one refused lines",
       kD,
       done(99, 21, 3, false, 0, true),
       {99, 99},
       decoded + "\nНе в UTF-8: 21\u00A0строка (первая — строка 3); вместо них записаны пустые строки."},
      {"panes that took fewer lines than the run had",
       kE,
       done(300000, 0, 0, false, 0, true),
       {150001, 75002},
       encoded + "\nВ окнах показано только начало: окно 1 — 150\u202F001\u00A0строка из 300\u202F000, окно 2 — "
                 "75\u202F002\u00A0строки из 300\u202F000."},
      {"one pane cut is enough to say so",
       kD,
       done(12, 0, 0, false, 0, true),
       {12, 11},
       decoded + "\nВ окнах показано только начало: окно 1 — 12\u00A0строк из 12, окно 2 — 11\u00A0строк из 12."},
      {"one line that a Ctrl-Z ended midway",
       kE,
       cut_one,
       {5, 5},
       encoded + "\nСтрока 4 оборвана символом Ctrl-Z; после него отброшено: 1\u00A0байт."},
      {"lines that a Ctrl-Z ended midway",
       kE,
       cut,
       {5, 5},
       encoded + "\nОборваны символом Ctrl-Z: 2\u00A0строки (первая — строка 4); после него отброшено: 9\u00A0байт."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::fileRunMessage(c.mode, c.outcome, "/д/вход.txt", "/д/выход.txt ", "причина", c.shown,
                                       c.output_existed),
              c.message);
  }
}

// The three refusals in their order: the existence test on the name as it stands, then each name trimmed. A file
// whose name is all blanks exists, yet names no input.
TEST(fileRunRefusal, TestsTheInputThenEachTrimmedName) {
  // Three files are made: one named by a single blank, a plain input, and one whose name contains
  // a tab, which must be accepted as an input.
  const testsupport::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  const std::string blank = (dir / " ").string();
  std::ofstream(blank, std::ios::binary) << "x";
  const std::string in = (dir / "in.txt").string();
  std::ofstream(in, std::ios::binary) << "x";
  const std::string blankTab = (dir / "a\tb.txt").string();
  std::ofstream(blankTab, std::ios::binary) << "x";
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory is restored only at the end, after all cases have run.
  std::filesystem::current_path(dir);  // so that the bare name " " is the file made above
  struct Case {
    const char* name;
    std::string input, output;
    std::optional<std::string> message;
  };
  // The existence test comes first, then the trimmed input and output names. Of the control
  // characters, only a few get a name in brackets, while a plain blank, a no-break space and
  // Cyrillic pass.
  const Case cases[] = {
      {"missing input", dir.string() + "/none.txt", "out.txt", "Файл " + dir.string() + "/none.txt не найден!"},
      {"a file named by blanks alone", " ", "out.txt", "Не указан входной Файл "},
      {"output of blanks and a tab", in, " \t ", "Не указан выходной Файл "},
      {"a line feed at the end of the output name", in, "trail.txt\n",
       "Имя выходного файла содержит невидимый управляющий символ U+000A (перевод строки). Файл с таким именем не "
       "создан: уберите этот символ из имени."},
      {"a tab inside it", in, "a\tb.txt",
       "Имя выходного файла содержит невидимый управляющий символ U+0009 (табуляция). Файл с таким именем не "
       "создан: уберите этот символ из имени."},
      {"DEL", in, "a\x7F.txt",
       "Имя выходного файла содержит невидимый управляющий символ U+007F. Файл с таким именем не создан: уберите "
       "этот символ из имени."},
      {"a C1 control (U+0085)", in, "a\xC2\x85.txt",
       "Имя выходного файла содержит невидимый управляющий символ U+0085. Файл с таким именем не создан: уберите "
       "этот символ из имени."},
      {"a paragraph separator", in, "a\xE2\x80\xA9.txt",
       "Имя выходного файла содержит невидимый управляющий символ U+2029 (разделитель абзацев). Файл с таким "
       "именем не создан: уберите этот символ из имени."},
      {"a blank is fine, even at the end", in, "out.txt ", std::nullopt},
      {"a no-break space and Cyrillic are fine", in, "\xC2\xA0Выход.txt", std::nullopt},
      {"the input name may hold anything that names a file", blankTab, "out.txt", std::nullopt},
      {"both names fine", in, "out.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::fileRunRefusal({c.input, c.input}, {c.output, c.output}), c.message);
  }
  std::filesystem::current_path(before);
}

// Panes smaller than what the run reads show its first lines without a gap; the file gets every line. A line
// that the run takes in pieces reaches a pane whole, or not at all when it is too long for it.
TEST(runFile, PanesTakeTheFirstLinesTheFileTakesAll) {
  const testsupport::TempDir dir;
  const std::string input = dir / "in.txt", output = dir / "out.txt";
  // A line two and a half pieces long, so the run must read it in several pieces before it reaches
  // a pane.
  const std::string long_line(kFileRunPiece * 5 / 2, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::size_t capacity1, capacity2;
    std::string shown1, shown2;
    commands::ShownLines lines;
  };
  // Capacity 12 holds "one\r\n" and "two\r\n" (10 bytes), while "three\r\n" would bring it to 17,
  // so Window 1 shows two lines; capacity 7 holds only "one\r\n". In the NUL case "y" keeps no CR
  // LF, so "b" follows as "\r\nb".
  const Case cases[] = {
      {"short lines", "one\ntwo\nthree\nfour\n", 12, 7, "one\r\ntwo\r\n", "one\r\n", {2, 1}},
      {"a line longer than a piece",
       "a\n" + long_line + "\nb\n",
       kFileRunPiece * 4,
       kFileRunPiece * 4,
       "a\r\n" + long_line + "\r\nb\r\n",
       "a\r\n" + long_line + "\r\nb\r\n",
       {3, 3}},
      {"a line longer than the pane",
       "a\n" + long_line + "\nb\n",
       kFileRunPiece,
       kFileRunPiece,
       "a\r\n",
       "a\r\n",
       {1, 1}},
      {"a NUL early in a long line cuts it, line end included",
       "a\n" + std::string("y\0", 2) + long_line + "\nb\n",
       kFileRunPiece,
       kFileRunPiece,
       "a\r\ny\r\nb",
       "a\r\ny\r\nb",
       {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteBytes(input, c.input);
    TLineFile in, out;
    TStringPane asRead(std::string(), c.capacity1), written(std::string(), c.capacity2);
    commands::ShownLines shown;
    const FileRunOutcome r =
        commands::runFile(in, out, {input, input}, {output, output}, FileRunMode::kEncode, asRead, written, &shown);
    // Whatever the panes could hold, the run itself must complete.
    EXPECT_TRUE(r.done());
    EXPECT_TRUE(asRead.content() == c.shown1);
    EXPECT_TRUE(written.content() == c.shown2);
    EXPECT_EQ(shown.window1, c.lines.window1);
    EXPECT_EQ(shown.window2, c.lines.window2);
    std::string file = c.input;
    // Puts a CR before every LF to build the expected file; the step of 2 moves past the inserted
    // CR and the LF, so no LF is visited twice.
    for (std::size_t at = 0; (at = file.find('\n', at)) != std::string::npos; at += 2) file.insert(at, "\r");
    // EXPECT_TRUE keeps whole file contents out of a failure message.
    EXPECT_TRUE(testsupport::ReadBytes(output) == file);
  }
}

}  // namespace

// The progress dialog's words: a percentage of a file of known size, the amount read from a pipe or a device.
TEST(fileRunProgress, SaysHowMuchWasRead) {
  struct Case {
    const char* name;
    FileRunMode mode;
    std::uint64_t read, size;
    std::string text;
    int percent;
  };
  // Size 0 marks an input of unknown size: only the amount read is shown, and percent is -1.
  // Amounts are shown as megabytes with one decimal comma (5 << 19 is 2.5 MB). A file that grew
  // past its size is shown at 100 %.
  const Case cases[] = {
      {"a file, at its start", FileRunMode::kEncode, 0, 12 << 20,
       "Кодирование в UTF8…\nПрочитано 0,0 МБ из 12,0 МБ (0 %)", 0},
      {"a file, a quarter read", FileRunMode::kDecode, 3 << 20, 12 << 20,
       "Раскодирование из UTF8…\nПрочитано 3,0 МБ из 12,0 МБ (25 %)", 25},
      {"a file that grew during the run", FileRunMode::kEncode, 15 << 20, 12 << 20,
       "Кодирование в UTF8…\nПрочитано 15,0 МБ из 12,0 МБ (100 %)", 100},
      {"a pipe, waiting for its writer", FileRunMode::kEncode, 0, 0, "Кодирование в UTF8…\nПрочитано 0\u00A0байт", -1},
      {"a pipe, a few bytes", FileRunMode::kDecode, 22, 0, "Раскодирование из UTF8…\nПрочитано 22\u00A0байта", -1},
      {"a pipe, megabytes", FileRunMode::kEncode, 5 << 19, 0, "Кодирование в UTF8…\nПрочитано 2,5 МБ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const commands::RunProgress progress = commands::fileRunProgress(c.mode, c.read, c.size);
    EXPECT_EQ(progress.text, c.text);
    EXPECT_EQ(progress.percent, c.percent);
  }
}

// The reasons the window gives are Russian under every locale: each errno a file run can meet has words of its own,
// no two alike, without a Latin letter; any other number is still told in Russian.
TEST(systemReason, RussianForEveryErrnoOfAFileRun) {
  // Every errno in this list must get its own text, never the general fallback phrase.
  const int met[] = {EPERM,     ENOENT,     EINTR,  EIO,    ENXIO,     EBADF,    EAGAIN,    ENOMEM,       EACCES,
                     EBUSY,     EEXIST,     EXDEV,  ENODEV, ENOTDIR,   EISDIR,   EINVAL,    ENFILE,       EMFILE,
                     ETXTBSY,   EFBIG,      ENOSPC, ESPIPE, EROFS,     EMLINK,   EPIPE,     ENAMETOOLONG, ELOOP,
                     EOVERFLOW, EOPNOTSUPP, ESTALE, EDQUOT, ECANCELED, ENOTCONN, EREMOTEIO, ETIMEDOUT};
  std::set<std::string> seen;
  for (const int error : met) {
    SCOPED_TRACE(error);
    const std::string reason = commands::systemReason(error);
    EXPECT_EQ(reason.find("системная ошибка"), std::string::npos) << reason;
    EXPECT_TRUE(seen.insert(reason).second) << reason;
  }
  // Checks every number from 0 to 199, listed or not, for a non-empty reason. isalpha on each byte
  // catches Latin letters, while the bytes of Cyrillic UTF-8 are all above 127.
  for (int error = 0; error < 200; ++error) {
    const std::string reason = commands::systemReason(error);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(std::count_if(reason.begin(), reason.end(),
                            [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }),
              0)
        << error << ": " << reason;
  }
  // A number with no words of its own falls back to the general phrase and gives the number as it
  // is.
  EXPECT_EQ(commands::systemReason(4095), "системная ошибка № 4095");
}
