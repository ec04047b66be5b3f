// The pane model and the four in-window commands, on panes in memory; a file run into such panes and the
// words after it.

#include "ui/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "conv/utf8_bridge.h"
#include "ui/file_commands.h"

using namespace std::string_literals;
using conv::Norm_Utf8Convert;

namespace {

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
        EXPECT_STREQ(e.what(), "Text exceeds memo capacity");
      }
      EXPECT_EQ(pane.PaneReadText(), "kept");
      EXPECT_EQ(pane.writes(), 0);
    } else {
      EXPECT_NO_THROW(pane.PaneReplaceText(c.text));
    }
  }
}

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

TEST(PaneClear, Empties) {
  TStringPane pane("abc\r\n");
  pane.PaneClear();
  EXPECT_EQ(pane.PaneReadText(), "");
}

using Command = void (*)(TTextPane&, TTextPane&, const TInfoSink&);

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

TEST(Commands, ConvertTheSourcePaneIntoTheOther) {
  const CommandCase cases[] = {
      {"Привет to KOI8-R", commands::BitBtn4Click, kPrivetWin, "", kPrivetWin, kPrivetKoi},
      {"Привет from KOI8-R", commands::BitBtn3Click, "", kPrivetKoi, kPrivetWin, kPrivetKoi},
      {"Привет to UTF-8", commands::BitBtn2Click, kPrivetWin, "x", kPrivetWin, kPrivetUtf8},
      {"Привет from UTF-8", commands::BitBtn1Click, "x", kPrivetUtf8, kPrivetWin, kPrivetUtf8},
      {"А to UTF-8", commands::BitBtn2Click, "\xC0", "", "\xC0", "\xD0\x90"},
      {"А from UTF-8", commands::BitBtn1Click, "", "\xD0\x90", "\xC0", "\xD0\x90"},
      {"lone LF and CR reach the target as CR LF", commands::BitBtn4Click, "a\nb\rc", "", "a\nb\rc",
       "a\r\nb\r\nc"},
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
    c.command(window1, window2, [&](std::string_view) { ++messages; });
    EXPECT_EQ(window1.PaneReadText(), c.expect1);
    EXPECT_EQ(window2.PaneReadText(), c.expect2);
    EXPECT_EQ(messages, 0);
  }
}

TEST(Commands, SecondRunTouchesNothing) {
  const Command all[] = {commands::BitBtn1Click, commands::BitBtn2Click, commands::BitBtn3Click,
                         commands::BitBtn4Click};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("BitBtn" + std::to_string(i + 1) + "Click");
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
    std::size_t offset;
  };
  const Case cases[] = {
      {"only the last byte is wrong", "\xD0\x90\xD0\x90\xD0", 4},
      {"a stray byte in the middle", "ab\xD0" "cd", 2},
      {"on the second line", "ab\r\n\xD0\x90\xD0", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringPane window1(kPrivetWin), window2(c.window2);
    std::vector<std::string> messages;
    commands::BitBtn1Click(window1, window2, [&](std::string_view text) { messages.emplace_back(text); });
    EXPECT_EQ(window1.PaneReadText(), kPrivetWin);
    EXPECT_EQ(window1.writes(), 0);
    EXPECT_EQ(window2.PaneReadText(), c.window2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("UTF-8"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("смещением " + std::to_string(c.offset) + " "), std::string::npos) << messages[0];
  }
}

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
    std::string message;
  };
  const auto failed = [](FileRunStatus status, FileRunStep step, std::uint64_t lines) {
    FileRunOutcome r;
    r.status = status;
    r.step = step;
    r.error = 5;
    r.summary.lines = lines;
    return r;
  };
  const auto done = [](std::uint64_t refused, std::uint64_t first, bool ctrl_z, std::uint64_t after, bool exact) {
    FileRunOutcome r;
    r.summary.refused_lines = refused;
    r.summary.first_refused = first;
    r.summary.ctrl_z_ended = ctrl_z;
    r.summary.bytes_after_ctrl_z = after;
    r.summary.after_ctrl_z_exact = exact;
    return r;
  };
  const auto kE = FileRunMode::kEncode;
  const auto kD = FileRunMode::kDecode;
  const Case cases[] = {
      {"read failure: the input and the lines read", kE, failed(FileRunStatus::kInputFailed, FileRunStep::kRead, 3),
       "Ошибка чтения входного файла вход.txt: причина. Строк прочитано до ошибки: 3."},
      {"input close failure", kD, failed(FileRunStatus::kInputFailed, FileRunStep::kClose, 3),
       "Ошибка при закрытии входного файла вход.txt: причина"},
      {"output close failure", kE, failed(FileRunStatus::kOutputFailed, FileRunStep::kClose, 3),
       "Ошибка при закрытии выходного файла выход.txt: причина. Файл мог быть записан не полностью."},
      {"a Ctrl-Z that ended the data with nothing after it", kE, done(0, 0, true, 0, true), "Кодирование завершено!"},
      {"bytes after a Ctrl-Z from a device are a lower bound", kE, done(0, 0, true, 128, false),
       "Кодирование завершено!\nПосле символа Ctrl-Z, закончившего данные, осталось непреобразованными не менее "
       "128 байт."},
      {"refused lines and a Ctrl-Z rest, in that order", kD, done(1, 7, true, 2, true),
       "Раскодирование завершено!\nСтрок не в UTF-8: 1 (первая — строка 7); вместо них записаны пустые строки.\n"
       "После символа Ctrl-Z, закончившего данные, осталось непреобразованными 2 байт."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::fileRunMessage(c.mode, c.outcome, "вход.txt", "выход.txt", "причина"), c.message);
  }
}

// The three refusals in their order: the existence test on the name as it stands, then each name trimmed. A file
// whose name is all blanks exists, yet names no input.
TEST(fileRunRefusal, TestsTheInputThenEachTrimmedName) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrelon-ui-refusal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string blank = (dir / " ").string();
  std::ofstream(blank, std::ios::binary) << "x";
  const std::string in = (dir / "in.txt").string();
  std::ofstream(in, std::ios::binary) << "x";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);  // so that the bare name " " is the file made above
  struct Case {
    const char* name;
    std::string input, output;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"missing input", dir.string() + "/none.txt", "out.txt", "Файл " + dir.string() + "/none.txt не найден!"},
      {"a file named by blanks alone", " ", "out.txt", "Не указан входной Файл "},
      {"output of blanks and a tab", in, " \t ", "Не указан выходной Файл "},
      {"both names fine", in, "out.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::fileRunRefusal({c.input, c.input}, {c.output, c.output}), c.message);
  }
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
}

// Panes smaller than what the run reads show its first lines without a gap; the file gets every line.
TEST(runFile, PanesTakeTheFirstLinesTheFileTakesAll) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrelon-ui-run-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "in.txt").string(), output = (dir / "out.txt").string();
  std::ofstream(input, std::ios::binary) << "one\ntwo\nthree\nfour\n";
  TLineFile in, out;
  TStringPane read(std::string(), 12), written(std::string(), 12);
  const FileRunOutcome r =
      commands::runFile(in, out, {input, input}, {output, output}, FileRunMode::kEncode, read, written);
  EXPECT_TRUE(r.done());
  EXPECT_EQ(read.content(), "one\r\ntwo\r\n");
  EXPECT_EQ(written.content(), "one\r\ntwo\r\n");
  std::ifstream file(output, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "one\r\ntwo\r\nthree\r\nfour\r\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
