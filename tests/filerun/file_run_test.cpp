// SPDX-License-Identifier: MIT
// Whole runs over real files in a temporary folder: what the output holds, what the sink saw, and how the run
// says it went.

#include "filerun/file_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conv/utf8_bridge.h"
#include "tests/support/fake_sys.h"
#include "tests/support/line_model.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"
#include "textfile/files.h"

using namespace filerun;
using textfile::FileIsOpenForReading;
using textfile::FileIsPresent;
using textfile::lmClosed;
using textfile::OutputFate;
using textfile::TLineFile;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::TempDir;

// TrimEnds and TrimEndsView must agree on every row. Bytes 0x00 through 0x20 go only from the two
// ends; 0x21, inner low bytes and any byte from 0x80 up, 0xA0 included, stay. For example " \t abc
// \t " becomes "abc", while "a \0\t b" keeps all six bytes.
TEST(TrimEnds, RemovesLowBytesOnlyAtTheEnds) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Rows with a NUL need the s suffix, or the literal would end at the NUL. The literal is split
  // after \x1A because "\x1Aa" would read as a single longer hex escape.
  const Case cases[] = {
      {"nothing to trim", "abc", "abc"},
      {"blanks and tabs", " \t abc \t ", "abc"},
      {"every byte up to 0x20",
       "\x01\x1F\r\n\x1A"
       "a b\x20\x10\0"s,
       "a b"},
      {"inner bytes stay", "a \0\t b"s, "a \0\t b"s},
      {"only low bytes", " \t\r\n\0"s, ""},
      {"empty", "", ""},
      {"no-break space and high bytes stay", "\xA0\x80x\xFF\xA0", "\xA0\x80x\xFF\xA0"},
      {"0x21 stays", "!a!", "!a!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimEnds(c.in), c.out);
    EXPECT_EQ(TrimEndsView(c.in), c.out);
  }
}

// What the sink saw, a line at a time, with each line's pieces put together.
struct Seen {
  // One entry per finished line, in line order, holding that line's pieces joined together.
  std::vector<std::string> read;
  std::vector<std::string> written;
  // The numbers of the lines whose last piece came with the refused flag set.
  std::vector<std::uint64_t> refused;
  // Pieces of the line still in progress; they move into read and written once a piece has
  // line_end set.
  std::string read_now, written_now;

  // The lambda captures this, so the Seen must outlive the run that uses the sink. Every piece
  // must carry the number of the line being built, which is one more than the finished lines so
  // far. Numbers therefore start at 1 and repeat across the pieces of one line. bytes_read may not
  // pass input_size whenever input_size is nonzero.
  FileRunSink Sink() {
    return [this](const FileRunText& t) {
      EXPECT_EQ(t.line, read.size() + 1);
      EXPECT_TRUE(t.input_size == 0 || t.bytes_read <= t.input_size);
      read_now += t.read;
      written_now += t.written;
      if (!t.line_end) return;
      read.push_back(std::move(read_now));
      written.push_back(std::move(written_now));
      // Clearing after the move leaves both strings empty for the next line, whatever state the
      // move left them in.
      read_now.clear();
      written_now.clear();
      // Refusal is taken only from the piece that ends the line.
      if (t.refused) refused.push_back(t.line);
    };
  }
};

// The window's way and the tool's way of running, each with its record size.
enum class Way { kWindow, kTool };

// options is taken by value, so setting read_through here leaves the caller's copy alone. The
// window way reads through 128-byte records, and the tool way uses 65536-byte records without
// read_through.
FileRunOutcome RunWay(Way way, const std::string& in, const std::string& out, FileRunOptions options,
                      const FileRunSink& sink = {}) {
  options.read_through = way == Way::kWindow;
  return way == Way::kWindow ? FileRun<128>(in, out, options, sink) : FileRun<65536>(in, out, options, sink);
}

// "Привет" in Windows-1251 and UTF-8.
const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kPrivetUtf = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Fields left at their defaults mean no refused lines, no Ctrl-Z at all and no cut lines.
struct RunCase {
  const char* name;
  FileRunMode mode;
  std::string input;
  std::string output;
  std::vector<std::string> read;  // what the sink saw as read
  std::uint64_t refused = 0;
  std::uint64_t first_refused = 0;
  bool ctrl_z = false;
  // For "a\r\n\x1Arest" this is 4: the bytes of "rest", without the Ctrl-Z itself.
  std::uint64_t after_ctrl_z = 0;
  std::uint64_t cut_lines = 0;
  std::uint64_t first_cut = 0;
  std::uint64_t bytes_cut = 0;
};

const std::vector<RunCase>& RunCases() {
  const auto E = FileRunMode::kEncode;
  const auto D = FileRunMode::kDecode;
  // E encodes Windows-1251 to UTF-8 and D decodes back. In encode, a leading EF BB BF is plain
  // text: each of its three bytes becomes a two-byte UTF-8 character. Decode drops the mark only
  // at the very start, so the sink reads "a" without it, and a later mark comes out as "?".
  // Trimming happens before decoding: "\xD0 " trims to a lone lead byte and is refused, while
  // "\xD0\x9F " still converts. A refused line is written as an empty line.
  static const std::vector<RunCase> cases = {
      {"empty input", E, "", "", {}},
      {"lines are trimmed after reading",
       E,
       "  " + kPrivetWin + "\t \r\n",
       kPrivetUtf + "\r\n",
       {"  " + kPrivetWin + "\t "}},
      {"blank lines stay as bare line ends", E, "\r\n \t \r\na\r\n", "\r\n\r\na\r\n", {"", " \t ", "a"}},
      {"no final line end gets one", E, "a\r\nb", "a\r\nb\r\n", {"a", "b"}},
      {"LF-only input gets CR LF", E, "a\nb\n", "a\r\nb\r\n", {"a", "b"}},
      {"a byte-order mark is text of the first line",
       E,
       "\xEF\xBB\xBF"
       "a\r\n",
       "\xD0\xBF\xC2\xBB\xD1\x97"
       "a\r\n",
       {"\xEF\xBB\xBF"
        "a"}},
      {"no-break space is not trimmed", E, "\xA0x\xA0\n", "\xC2\xA0x\xC2\xA0\r\n", {"\xA0x\xA0"}},
      {"NUL inside a line is kept", E, "a\0b\r\n"s, "a\0b\r\n"s, {"a\0b"s}},
      {"blanks inside a line are kept", E, "a \t b\r\n", "a \t b\r\n", {"a \t b"}},
      {"Ctrl-Z ends the data, the rest is counted", E, "a\r\n\x1Arest", "a\r\n", {"a"}, 0, 0, true, 4},
      {"Ctrl-Z inside a line ends it, the rest is counted",
       E,
       "ab\x1A"
       "cd\r\nef",
       "ab\r\nef\r\n",
       {"ab", "ef"},
       0,
       0,
       false,
       0,
       1,
       1,
       2},
      {"Ctrl-Z in two lines: the first and the sum",
       E,
       "a\r\nb\x1A"
       "c\rc\nd\x1A"
       "\r\ne\x1A"
       "fff\n",
       "a\r\nb\r\nd\r\ne\r\n",
       {"a", "b", "d", "e"},
       0,
       0,
       false,
       0,
       2,
       2,
       6},
      {"Ctrl-Z right before the line end loses nothing", E, "ab\x1A\r\ncd", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"Ctrl-Z in a line, a second one ends the data",
       E,
       "ab\x1A"
       "cd\x1A"
       "ef\r\ngh",
       "ab\r\n",
       {"ab"},
       0,
       0,
       true,
       6,
       1,
       1,
       2},
      {"decode",
       D,
       kPrivetUtf + "\n " + kPrivetUtf + " \r\n",
       kPrivetWin + "\r\n" + kPrivetWin + "\r\n",
       {kPrivetUtf, " " + kPrivetUtf + " "}},
      {"malformed lines become empty lines and are counted",
       D,
       "ok\n\xD0\nok2\n\xC3(\n",
       "ok\r\n\r\nok2\r\n\r\n",
       {"ok", "\xD0", "ok2", "\xC3("},
       2,
       2},
      {"a sequence cut by trailing blanks is refused",
       D,
       "\xD0 \n\xD0\x9F \n",
       "\r\n\xCF\r\n",
       {"\xD0 ", "\xD0\x9F "},
       1,
       1},
      {"decode keeps a NUL", D, "a\0b\n"s, "a\0b\r\n"s, {"a\0b"s}},
      {"decode drops a byte-order mark at the start, not one later",
       D,
       "\xEF\xBB\xBF"
       "a\n\xEF\xBB\xBF"
       "b\n",
       "a\r\n?b\r\n",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"decode of trimmed blank lines", D, " \n\t\n", "\r\n\r\n", {" ", "\t"}},
  };
  // Built once on first call and shared by every loop of the Cases test.
  return cases;
}

// Every row, for both ways and for pieces cut at every size up to a few bytes: the output and what the sink saw
// are the same whatever the pieces.
TEST(FileRun, Cases) {
  TempDir dir;
  for (const Way way : {Way::kWindow, Way::kTool}) {
    // Piece sizes of 1, 2, 3 and 7 put piece edges inside every line end, Ctrl-Z and UTF-8
    // sequence of the rows.
    for (const std::size_t piece : {kFileRunPiece, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      for (const RunCase& c : RunCases()) {
        SCOPED_TRACE(std::string(c.name) + (way == Way::kWindow ? ", window" : ", tool") + ", pieces of " +
                     std::to_string(piece));
        testsupport::WriteBytes(dir / "in.txt", c.input);
        // The old output is longer than any expected result, so any leftover tail of it would show
        // up in the comparison below.
        testsupport::WriteBytes(dir / "out.txt", "old output, longer than any new one");
        Seen seen;
        const FileRunOutcome r =
            RunWay(way, dir / "in.txt", dir / "out.txt", {.mode = c.mode, .piece = piece}, seen.Sink());
        EXPECT_TRUE(r.done());
        EXPECT_EQ(r.step, FileRunStep::kNone);
        EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), c.output);
        EXPECT_EQ(seen.read, c.read);
        // The summary's line count must match the lines the sink finished.
        EXPECT_EQ(r.summary.lines, c.read.size());
        EXPECT_EQ(r.summary.refused_lines, c.refused);
        EXPECT_EQ(r.summary.first_refused, c.first_refused);
        EXPECT_EQ(seen.refused.size(), c.refused);
        // Every input byte counts as read, including a dropped mark and the bytes after a Ctrl-Z
        // that ended the data.
        EXPECT_EQ(r.summary.bytes_read, c.input.size());
        EXPECT_EQ(r.summary.ctrl_z_ended, c.ctrl_z);
        EXPECT_EQ(r.summary.bytes_after_ctrl_z, c.after_ctrl_z);
        EXPECT_EQ(r.summary.cut_lines, c.cut_lines);
        EXPECT_EQ(r.summary.first_cut, c.first_cut);
        EXPECT_EQ(r.summary.bytes_cut, c.bytes_cut);
        // What the sink saw as written is what the file got.
        std::string written;
        // The sink's written text holds no line end; the file has CR LF after every line,
        // including the last.
        for (const std::string& w : seen.written) written += w + "\r\n";
        EXPECT_EQ(written, c.output);
        EXPECT_EQ(testsupport::ReadBytes(dir / "in.txt"), c.input);
        // No temporary or other extra file may remain in the folder.
        EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
      }
    }
  }
}

// Long lines in pieces against the whole-line conversions themselves: UTF-8 sequences and runs of blanks cut by
// piece edges at every offset, and lines long enough that the held parts move to a temporary file.
TEST(FileRun, LongLinesInPiecesGiveTheWholeLineConversion) {
  TempDir dir;
  const std::string words = testsupport::RussianText(400, 7);
  std::string mixed;  // words with runs of blanks and control bytes inside, and a no-break space
  for (std::size_t i = 0; i < words.size(); ++i) {
    mixed += words[i] == '\r' || words[i] == '\n' ? ' ' : words[i];
    if (i % 37 == 0) mixed += std::string(i % 5, ' ') + "\t\x01" + std::string(i % 3, ' ');
    if (i % 91 == 0) mixed += "\xA0";
  }
  // 3 << 20 is 3,145,728 bytes of 0xE8. In decode its UTF-8 form is twice that. The line below
  // holds 2,097,157 blanks between x and y.
  const std::string held_long = std::string(3 << 20, '\xE8');                   // decode holds > 1 MiB
  const std::string blanks_long = "x" + std::string((2 << 20) + 5, ' ') + "y";  // trimming holds > 1 MiB
  struct Line {
    const char* name;
    std::string text;  // normal text; the decode runs take its UTF-8 form
  };
  const Line lines[] = {
      {"words, blanks and controls", "  \t" + mixed + " \t\x02 "},
      {"only blanks", std::string(100, ' ') + "\t\t"},
      {"held past the memory bound", " " + held_long + " "},
      {"blanks past the memory bound", "\t" + blanks_long + "\x01"},
  };
  for (const Line& l : lines) {
    for (const FileRunMode mode : {FileRunMode::kEncode, FileRunMode::kDecode}) {
      const bool encode = mode == FileRunMode::kEncode;
      // The decode runs start from the UTF-8 form, so both modes see the same text. The expected
      // result trims the whole line and converts it in one call, and the pieced run must match it
      // exactly.
      const std::string line = encode ? l.text : conv::Norm_Utf8Convert(l.text);
      const std::string whole =
          encode ? conv::Norm_Utf8Convert(TrimEnds(line)) : conv::Utf8_NormConvert(TrimEnds(line));
      // The line is written twice, the second time with no line end, so a line ended by CR LF and
      // an unended last line are both checked.
      testsupport::WriteBytes(dir / "in.txt", line + "\r\n" + line);
      // Multi-megabyte lines are run only at two large piece sizes; 100003 is not a multiple of
      // 65536, so its edges fall at other offsets.
      const std::vector<std::size_t> pieces =
          line.size() > 100000 ? std::vector<std::size_t>{65536, 100003}
                               : std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 13, 64, 127, 128, 129, 1000};
      for (const std::size_t piece : pieces) {
        SCOPED_TRACE(std::string(l.name) + (encode ? ", encode" : ", decode") + ", pieces of " + std::to_string(piece));
        Seen seen;
        const FileRunOptions options{.mode = mode, .piece = piece};
        const FileRunOutcome r = line.size() > 100000
                                     ? FileRun<65536>(dir / "in.txt", dir / "out.txt", options, seen.Sink())
                                     : FileRun<128>(dir / "in.txt", dir / "out.txt", options, seen.Sink());
        ASSERT_TRUE(r.done()) << static_cast<int>(r.step) << " " << r.error;
        // ASSERT_EQ would print both strings on failure; for these multi-megabyte lines, comparing
        // with == prints only the expression.
        ASSERT_TRUE(testsupport::ReadBytes(dir / "out.txt") == whole + "\r\n" + whole + "\r\n");
        ASSERT_EQ(seen.read.size(), 2u);
        EXPECT_TRUE(seen.read[0] == line && seen.read[1] == line);
        EXPECT_TRUE(seen.written[0] == whole && seen.written[1] == whole);
      }
    }
  }
  // A line refused only at its very end, after more than the memory bound was held: an empty line.
  testsupport::WriteBytes(dir / "in.txt", conv::Norm_Utf8Convert(held_long) + "\xD0\r\nok");
  const FileRunOutcome r =
      FileRun<65536>(dir / "in.txt", dir / "out.txt", {.mode = FileRunMode::kDecode, .piece = 65536});
  EXPECT_EQ(r.summary.refused_lines, 1u);
  EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "\r\nok\r\n");
}

// Larger inputs where buffer boundaries fall everywhere: both ways write the same bytes.
TEST(FileRun, RecordSizesGiveIdenticalOutput) {
  TempDir dir;
  const std::string input = testsupport::RussianText(300'000, 3, {.mixed_line_ends = true, .blanks_around = true});
  testsupport::WriteBytes(dir / "in.txt", input);
  for (const FileRunMode mode : {FileRunMode::kEncode, FileRunMode::kDecode}) {
    SCOPED_TRACE(mode == FileRunMode::kEncode ? "encode" : "decode");
    // The two ways differ in record size and read_through, yet the output bytes must be identical.
    ASSERT_TRUE(RunWay(Way::kWindow, dir / "in.txt", dir / "a.txt", {.mode = mode}).done());
    ASSERT_TRUE(RunWay(Way::kTool, dir / "in.txt", dir / "b.txt", {.mode = mode}).done());
    const std::string a = testsupport::ReadBytes(dir / "a.txt");
    EXPECT_GT(a.size(), 0u);
    EXPECT_EQ(a, testsupport::ReadBytes(dir / "b.txt"));
    // Running again gives the same file.
    ASSERT_TRUE(RunWay(Way::kWindow, dir / "in.txt", dir / "a.txt", {.mode = mode}).done());
    EXPECT_EQ(a, testsupport::ReadBytes(dir / "a.txt"));
  }
}

// Random texts against the model of the line rules and the conversions of single lines, at record sizes where
// the buffer's edges fall everywhere: whatever the mix of line ends, blanks, lone CRs, Ctrl-Zs, broken UTF-8 and
// long lines, each line comes out as converting it alone gives, and the sink sees each line as read and written.
TEST(FileRun, RandomTextsGiveEachLineAsConvertedAlone) {
  TempDir dir;
  std::mt19937 rng(13);
  const std::string prose = testsupport::RussianText(20'000, 5, {.mixed_line_ends = true, .blanks_around = true});
  const std::string prose_utf8 = conv::Norm_Utf8Convert(prose);
  // Overlong forms of LF and CR decode to them, inside their line.
  const std::vector<std::string> odd = {
      "\r", "\x1A", "\xD0", "\xE2\x80", "\x80\x80", " \t", std::string(1, '\0'), "\n\n", "\xC0\x8A", "\xE0\x80\x8D"};
  for (int round = 0; round < 40; ++round) {
    for (const FileRunMode mode : {FileRunMode::kEncode, FileRunMode::kDecode}) {
      const std::string& source = mode == FileRunMode::kEncode ? prose : prose_utf8;
      std::string input;
      while (input.size() < 6000) {
        // Every fourth round takes chunks of up to 2999 bytes, giving lines longer than the 128-
        // and 1000-byte records; the others take up to 299.
        const std::size_t at = rng() % source.size(), length = rng() % (round % 4 == 0 ? 3000 : 300);
        input += source.substr(at, length);
        if (rng() % 4 == 0) input += odd[rng() % odd.size()];
      }
      // Every fifth round removes all Ctrl-Z bytes, so the whole input is converted and not cut at
      // the first one.
      if (round % 5 == 0) input.erase(std::remove(input.begin(), input.end(), '\x1A'), input.end());
      testsupport::DeliverySource source_model(input, {});
      // The model gives the lines and the Ctrl-Z outcome that the run must match.
      const testsupport::ModelRun model = testsupport::LineModel(source_model, input.size() + 1).Run();
      std::string expected;
      std::vector<std::string> read, written;
      std::uint64_t refused = 0;
      for (const testsupport::ModelLine& line : model.lines) {
        read.push_back(line.text);
        const std::string_view trimmed = TrimEndsView(line.text);
        // The decode result is computed in both modes but used only in decode, for the text and
        // for whether the line counts as refused.
        const conv::Utf8Decoded decoded = conv::Utf8_NormDecode(trimmed);
        written.push_back(mode == FileRunMode::kEncode ? conv::Norm_Utf8Convert(trimmed) : decoded.text);
        // The bool adds 1 only for a decode line whose trimmed text fails to decode.
        refused += mode == FileRunMode::kDecode && !decoded;
        expected += written.back() + "\r\n";
      }
      testsupport::WriteBytes(dir / "in.txt", input);
      // 128- and 1000-byte records put the buffer edges at many offsets; 65536 holds most lines
      // whole.
      for (const int capacity : {128, 1000, 65536}) {
        SCOPED_TRACE(testing::Message() << "round " << round << (mode == FileRunMode::kEncode ? ", encode" : ", decode")
                                        << ", records of " << capacity);
        Seen seen;
        const FileRunOptions options{.mode = mode};
        const FileRunOutcome r = capacity == 128 ? FileRun<128>(dir / "in.txt", dir / "out.txt", options, seen.Sink())
                                 : capacity == 1000
                                     ? FileRun<1000>(dir / "in.txt", dir / "out.txt", options, seen.Sink())
                                     : FileRun<65536>(dir / "in.txt", dir / "out.txt", options, seen.Sink());
        ASSERT_TRUE(r.done());
        ASSERT_EQ(testsupport::ReadBytes(dir / "out.txt"), expected);
        ASSERT_EQ(seen.read, read);
        ASSERT_EQ(seen.written, written);
        EXPECT_EQ(r.summary.lines, model.lines.size());
        EXPECT_EQ(r.summary.refused_lines, refused);
        EXPECT_EQ(seen.refused.size(), refused);
        EXPECT_EQ(r.summary.ctrl_z_ended, model.ctrl_z_ended);
      }
    }
  }
}

// Failures: the status, the step and errno, what the output holds afterwards, and what the sink saw.
TEST(FileRun, FailuresAreReportedAfterBothCloses) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  const std::string content = "one\r\ntwo\r\n";
  const std::string old = "old output";
  // The link points at in.txt, so the same-file cases must see through it.
  fs::create_symlink(input, dir.path() / "in-link.txt");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    Way way;
    FileRunStatus status;
    FileRunStep step;
    int error;
    std::size_t lines_seen;
    OutputFate fate;
  };
  // The window way still reads and reports both lines after its output fails at create or write,
  // while the tool way stops earlier. That is why lines_seen is 2 against 0, or 2 against 1 on
  // /dev/full.
  const Case cases[] = {
      {"missing input creates nothing", dir / "missing.txt", dir / "new.txt", Way::kWindow, FileRunStatus::kInputFailed,
       FileRunStep::kOpen, ENOENT, 0, OutputFate::kKept},
      {"missing input keeps the old output", dir / "missing.txt", dir / "out.txt", Way::kWindow,
       FileRunStatus::kInputFailed, FileRunStep::kOpen, ENOENT, 0, OutputFate::kKept},
      {"a folder as input", dir / "folder", dir / "out.txt", Way::kTool, FileRunStatus::kInputFailed,
       FileRunStep::kOpen, EISDIR, 0, OutputFate::kKept},
      {"same file by its name, window", input, input, Way::kWindow, FileRunStatus::kSameFile, FileRunStep::kCreate,
       EBUSY, 2, OutputFate::kKept},
      {"same file through a link, window", input, dir / "in-link.txt", Way::kWindow, FileRunStatus::kSameFile,
       FileRunStep::kCreate, EBUSY, 2, OutputFate::kKept},
      {"same file through a link, tool", input, dir / "in-link.txt", Way::kTool, FileRunStatus::kSameFile,
       FileRunStep::kCreate, EBUSY, 0, OutputFate::kKept},
      {"output in a missing folder, window", input, dir / "no/out.txt", Way::kWindow, FileRunStatus::kOutputFailed,
       FileRunStep::kCreate, ENOENT, 2, OutputFate::kNotCreated},
      {"output in a missing folder, tool", input, dir / "no/out.txt", Way::kTool, FileRunStatus::kOutputFailed,
       FileRunStep::kCreate, ENOENT, 0, OutputFate::kNotCreated},
      {"a folder as output", input, dir / "folder", Way::kTool, FileRunStatus::kOutputFailed, FileRunStep::kCreate,
       EISDIR, 0, OutputFate::kKept},
      {"a full device, window: every line is still seen", input, "/dev/full", Way::kWindow,
       FileRunStatus::kOutputFailed, FileRunStep::kWrite, ENOSPC, 2, OutputFate::kWrittenInPlace},
      {"a full device, tool: the run stops at the first failure", input, "/dev/full", Way::kTool,
       FileRunStatus::kOutputFailed, FileRunStep::kWrite, ENOSPC, 1, OutputFate::kWrittenInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh input and old output, so an earlier case cannot affect the next.
    testsupport::WriteBytes(input, content);
    testsupport::WriteBytes(dir / "out.txt", old);
    Seen seen;
    const FileRunOutcome r = RunWay(c.way, c.in, c.out, {}, seen.Sink());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.output, c.fate);
    EXPECT_EQ(seen.read.size(), c.lines_seen);
    EXPECT_EQ(testsupport::ReadBytes(input), content);
    // out.txt keeps its old content in every case, including those whose output was elsewhere,
    // /dev/full or the folder.
    EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), old);
    EXPECT_FALSE(FileIsPresent(dir / "new.txt"));
    // FileIsOpenForReading must be false, which shows both records were closed before the run
    // returned, even on failure.
    EXPECT_FALSE(FileIsOpenForReading(input));  // both records were closed
    EXPECT_EQ(dir.Leftovers({"in.txt", "in-link.txt", "out.txt", "folder"}), std::vector<std::string>{});
  }
}

TEST(FileRun, ReadFailureLeavesTheOutputAsItWas) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 50; ++i) input += "line " + std::to_string(i) + "\r\n";
  testsupport::WriteBytes(dir / "in.txt", input);
  for (const Way way : {Way::kWindow, Way::kTool}) {
    SCOPED_TRACE(way == Way::kWindow ? "window" : "tool");
    testsupport::WriteBytes(dir / "out.txt", "old");
    testsupport::FakeSys sys;
    sys.Fail(testsupport::Call::kRead, 3, EIO, 1000);
    const FileRunOutcome r = FileRun<128>(dir / "in.txt", dir / "out.txt", {.read_through = way == Way::kWindow});
    EXPECT_EQ(r.status, FileRunStatus::kInputFailed);
    EXPECT_EQ(r.step, FileRunStep::kRead);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.output, OutputFate::kKept);
    // With 128-byte records, 256 bytes read means exactly two whole records arrived before the
    // read failed.
    EXPECT_EQ(r.summary.bytes_read, 256u);
    EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "old");
    EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
  }
}

// A link to a file not made yet: the file it points to is created, and the link stays.
TEST(FileRun, LinkToNothingYetGetsItsTargetCreated) {
  for (const Way way : {Way::kWindow, Way::kTool}) {
    TempDir dir;
    testsupport::WriteBytes(dir / "in.txt", "a\n");
    // The link's target is relative, so it resolves to new.txt in the link's own folder. The run
    // writes through the link and does not replace it.
    fs::create_symlink("new.txt", dir.path() / "link.txt");
    ASSERT_TRUE(RunWay(way, dir / "in.txt", dir / "link.txt", {}).done());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(testsupport::ReadBytes(dir / "new.txt"), "a\r\n");
  }
}

// A run that ends by an exception (the sink gave up, say) leaves the old output and no temporary file.
TEST(FileRun, RunEndedByAnExceptionLeavesNothingBehind) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "a\nb\n");
  testsupport::WriteBytes(dir / "out.txt", "old");
  const auto give_up = [](const FileRunText& text) {
    if (text.line == 2) throw std::bad_alloc();
  };
  // The exception must come out of FileRun unchanged, and the old output must survive it.
  EXPECT_THROW(FileRun<128>(dir / "in.txt", dir / "out.txt", {}, give_up), std::bad_alloc);
  EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "old");
  EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
  EXPECT_FALSE(FileIsOpenForReading(dir / "in.txt"));
}

TEST(FileRun, DevNullTakesTheOutputInPlace) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "a\nb\n");
  for (const Way way : {Way::kWindow, Way::kTool}) {
    const FileRunOutcome r = RunWay(way, dir / "in.txt", "/dev/null", {});
    EXPECT_TRUE(r.done());
    EXPECT_EQ(r.summary.lines, 2u);
  }
  // The run must not replace the device, for example with a regular file renamed into its place.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A holder that keeps its two records for many runs: every run assigns them afresh and leaves both closed,
// also after a run whose output failed.
TEST(FileRun, CallersRecordsServeRunAfterRun) {
  TempDir dir;
  testsupport::WriteBytes(dir / "in.txt", "one\r\n two \n");
  // The records outlive every run and are passed in by reference, so each run must set their names
  // afresh and close them.
  TLineFile in;
  TLineFile out;
  struct Step {
    const char* name;
    std::string output;
    FileRunStatus status;
  };
  const Step steps[] = {
      {"first run", dir / "a.txt", FileRunStatus::kDone},
      {"a full device", "/dev/full", FileRunStatus::kOutputFailed},
      {"the same file", dir / "in.txt", FileRunStatus::kSameFile},
      {"again after the failures", dir / "b.txt", FileRunStatus::kDone},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    std::size_t lines = 0;
    // line_end adds 1 per finished line. Both lines are read even in the runs whose output fails.
    const FileRunOutcome r = FileRun(in, out, dir / "in.txt", s.output, {.read_through = true},
                                     [&](const FileRunText& t) { lines += t.line_end; });
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(in.mode(), lmClosed);
    EXPECT_EQ(out.mode(), lmClosed);
    // After each run the records keep the names that run gave them.
    EXPECT_EQ(in.name(), dir / "in.txt");
    EXPECT_EQ(out.name(), s.output);
  }
  EXPECT_EQ(testsupport::ReadBytes(dir / "a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(testsupport::ReadBytes(dir / "b.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(testsupport::ReadBytes(dir / "in.txt"), "one\r\n two \n");
}

// ---- FIFOs, cancel requests and progress, as a worker thread sees them ---------------------------------------------

// Feeds `text` into the FIFO once its reader is there, after `delay`.
std::thread FeedLater(const std::string& fifo, std::string text, std::chrono::milliseconds delay) {
  // Opening a FIFO write-only blocks until a reader has it open. The delay makes the run wait at
  // its open first.
  return std::thread([fifo, text = std::move(text), delay] {
    std::this_thread::sleep_for(delay);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    // ASSERT_GE returns only from this lambda, so a failed open ends the thread, not the test.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
}

// Reads the FIFO to its end once its writer is there, after `delay`.
std::thread DrainLater(const std::string& fifo, std::string& into, std::chrono::milliseconds delay) {
  return std::thread([fifo, &into, delay] {
    std::this_thread::sleep_for(delay);
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4096];
    // read returns 0 once the run closes its end of the FIFO, which ends the loop.
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
  });
}

TEST(FileRun, FifosWaitForTheirOtherEnd) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  testsupport::WriteBytes(dir / "in.txt", "a\r\nb\n");
  for (const Way way : {Way::kWindow, Way::kTool}) {
    SCOPED_TRACE(way == Way::kWindow ? "128-byte records" : "64 KiB records");
    // The run blocks in opening the FIFO until the writer arrives 150 ms later. "y" has no line
    // end, and the output gives it CR LF.
    std::thread writer = FeedLater(dir / "fifo", "x\r\ny", std::chrono::milliseconds(150));
    FileRunOutcome r = RunWay(way, dir / "fifo", dir / "out.txt", {});
    writer.join();
    EXPECT_TRUE(r.done());
    EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "x\r\ny\r\n");

    std::string drained;
    std::thread reader = DrainLater(dir / "fifo", drained, std::chrono::milliseconds(150));
    // The output is the FIFO itself, so the run must wait for the reader and then write in order;
    // the drained bytes are the whole output.
    r = RunWay(way, dir / "in.txt", dir / "fifo", {});
    reader.join();
    EXPECT_TRUE(r.done());
    EXPECT_EQ(drained, "a\r\nb\r\n");
  }
}

// A cancel request from another thread ends the run wherever it waits or reads: the output stays as it was and
// no temporary file is left.
TEST(FileRun, CancelEndsTheRunWhereverItIs) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  testsupport::WriteBytes(dir / "in.txt", testsupport::RussianText(200'000));
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    // The FIFO cases never get a second end, so only the request from the other thread can end
    // their wait.
    bool from_sink;    // the request comes from the sink at line 100, else from a thread after a moment
    FileRunStep step;  // kNone: a read or a write, whichever meets the request first
  };
  const Case cases[] = {
      {"waiting for a FIFO's writer", dir / "fifo", dir / "out.txt", false, FileRunStep::kOpen},
      {"waiting for a FIFO's reader", dir / "in.txt", dir / "fifo", false, FileRunStep::kCreate},
      {"reading a file", dir / "in.txt", dir / "out.txt", true, FileRunStep::kNone},
  };
  for (const Case& c : cases) {
    for (const Way way : {Way::kWindow, Way::kTool}) {
      SCOPED_TRACE(std::string(c.name) + (way == Way::kWindow ? ", window" : ", tool"));
      testsupport::WriteBytes(dir / "out.txt", "old");
      FileRunControl control;
      std::thread canceller;
      if (!c.from_sink) {
        canceller = std::thread([&control] {
          // 100 ms lets the run reach its blocking open or its reading first.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          control.RequestCancel();
        });
      }
      const auto start = std::chrono::steady_clock::now();
      const FileRunOutcome r = RunWay(way, c.in, c.out, {.control = &control}, [&](const FileRunText& t) {
        if (c.from_sink && t.line == 100) control.RequestCancel();
      });
      if (canceller.joinable()) canceller.join();
      // Five seconds bounds the time the request may take to end the run.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(r.status, FileRunStatus::kCancelled);
      EXPECT_EQ(r.error, ECANCELED);
      // Only the FIFO cases know where the run stops; a cancel from the sink may meet a read or a
      // write.
      if (c.step != FileRunStep::kNone) {
        EXPECT_EQ(r.step, c.step);
      }
      EXPECT_EQ(testsupport::ReadBytes(dir / "out.txt"), "old");
      EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt", "fifo"}), std::vector<std::string>{});
    }
  }
}

// Within the sink, bytes_read must never go down, input_size must always equal the file's size,
// and after the run bytes_read must reach that size.
TEST(FileRun, ControlTellsTheProgress) {
  TempDir dir;
  const std::string text = testsupport::RussianText(1 << 20);
  testsupport::WriteBytes(dir / "in.txt", text);
  FileRunControl control;
  std::uint64_t last = 0;
  bool monotonic = true;
  const FileRunOutcome r =
      FileRun<65536>(dir / "in.txt", dir / "out.txt", {.control = &control}, [&](const FileRunText&) {
        const std::uint64_t now = control.bytes_read.load();
        monotonic = monotonic && now >= last;
        last = now;
        EXPECT_EQ(control.input_size.load(), text.size());
      });
  EXPECT_TRUE(r.done());
  EXPECT_TRUE(monotonic);
  EXPECT_GT(last, 0u);
  EXPECT_EQ(control.bytes_read.load(), text.size());
}

}  // namespace
