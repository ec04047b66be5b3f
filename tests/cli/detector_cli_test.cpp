// SPDX-License-Identifier: MIT
// kestrelon-conv's detector on the command line, end to end through cli::run: detect, repair, -f auto and
// --in-place -f auto, with their usage errors. Encoded and garbled text is made by glibc iconv.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/conv_tool.h"
#include "tests/cli/tool_fixture.h"

namespace {

using DetectorTool = testsupport::ToolTest;
using testsupport::Iconv;

// The sentence ends with a newline, so repeated copies stay one per line and the mixed file's
// fourth line is its first UTF-8 line.
const std::string kSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

// `utf8` in the encoding `to`, as glibc writes it.
std::string In(const std::string& to, const std::string& utf8) {
  // Iconv gives nullopt when glibc fails; the EXPECT records the failure, and value_or lets the
  // test go on with empty bytes.
  const std::optional<std::string> bytes = Iconv("UTF-8", to, utf8);
  EXPECT_TRUE(bytes.has_value()) << to;
  return bytes.value_or("");
}

// What `bytes` become when they are read as `wrong` and saved as UTF-8 again.
std::string Garbled(const std::string& wrong, const std::string& bytes) {
  // Decoding bytes as the wrong encoding into UTF-8 produces the garbled text that repair must
  // undo.
  const std::optional<std::string> text = Iconv(wrong, "UTF-8", bytes);
  EXPECT_TRUE(text.has_value()) << wrong;
  return text.value_or("");
}

// Splits on '\n' and drops each newline, so a trailing newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(DetectorTool, DetectNamesEachFileAndGoesOnPastOneItCannotRead) {
  struct Case {
    const char* name;
    std::string bytes;  // none: the file is missing
    const char* line;   // what follows "NAME: "
  };
  const Case cases[] = {
      {"koi.txt", In("KOI8-R", kSentence), "koi8-r ru "},
      {"win.txt", In("CP1251", kSentence), "windows-1251 ru "},
      {"utf8.txt", kSentence, "utf-8 ru "},
      {"plain.txt", "plain text\n", "ascii - 100.0%"},
      {"arabic.txt", In("CP1256", "مرحبا بالعالم، هذا نص عربي قصير للتجربة.\n"), "windows-1256 ar "},
      {"thai.txt", In("TIS-620", "สวัสดีชาวโลก นี่คือข้อความภาษาไทยสั้นๆ สำหรับการทดสอบ\n"), "unknown - -"},
      {"mixed.txt", In("CP1251", kSentence + kSentence + kSentence) + kSentence + kSentence,
       "mixed - - windows-1251 ru, utf-8 ru from line 4"},
      {"missing.txt", "", nullptr},
      {"image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1", 20), "binary - -"},
  };
  // All files go to one detect call in case order, the missing one included.
  std::vector<std::string> args = {"detect"};
  for (const Case& c : cases) {
    // A case with no expected line is never written, but its path is still passed.
    if (c.line != nullptr) write_file(c.name, c.bytes);
    args.push_back(path(c.name));
  }
  // Status 1 comes from the missing file alone.
  EXPECT_EQ(run(args), 1);
  const std::vector<std::string> lines = Lines(stdout_);
  // k walks the output lines; the missing file has none, so it does not advance k.
  std::size_t k = 0;
  for (const Case& c : cases) {
    if (c.line == nullptr) continue;
    SCOPED_TRACE(c.name);
    ASSERT_LT(k, lines.size());
    EXPECT_EQ(lines[k].rfind(path(c.name) + ": " + c.line, 0), 0u) << lines[k];
    ++k;
  }
  // No output line is left over beyond the expected ones.
  EXPECT_EQ(k, lines.size()) << stdout_;
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot open " + quoted("missing.txt") + ": No such file or directory\n");
}

TEST_F(DetectorTool, DetectReadsStandardInputAndRanksEveryReadingWithAll) {
  // The second argument to run is fed as standard input, and its line is named "-".
  EXPECT_EQ(run({"detect", "-"}, In("KOI8-R", kSentence)), 0) << stderr_;
  EXPECT_EQ(stdout_.rfind("-: koi8-r ru ", 0), 0u) << stdout_;
  EXPECT_EQ(Lines(stdout_).size(), 1u);

  EXPECT_EQ(run({"detect", "--all", "-"}, In("KOI8-R", kSentence)), 0) << stderr_;
  const std::vector<std::string> lines = Lines(stdout_);
  // With --all there are at least two alternatives after the verdict.
  ASSERT_GT(lines.size(), 2u) << stdout_;
  EXPECT_EQ(lines[0].rfind("-: koi8-r ru ", 0), 0u) << lines[0];
  for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].rfind("  ", 0), 0u) << lines[k];
}

TEST_F(DetectorTool, RepairUndoesAWrongReadingAndLeavesFineTextAlone) {
  struct Case {
    const char* label;
    std::string input;
    std::string output;
    const char* said;
  };
  // Windows-1251 read as KOI8-R comes back as the UTF-8 sentence, not as windows-1251 bytes.
  const Case cases[] = {
      {"UTF-8 read as Windows-1251", Garbled("CP1251", kSentence), kSentence, "undid utf-8 read as windows-1251"},
      {"UTF-8 read as KOI8-R", Garbled("KOI8-R", kSentence), kSentence, "undid utf-8 read as koi8-r"},
      {"Windows-1251 read as KOI8-R", Garbled("KOI8-R", In("CP1251", kSentence)), kSentence,
       "undid windows-1251 read as koi8-r"},
      {"fine", kSentence, kSentence, "nothing undone"},
      {"not UTF-8", In("KOI8-R", kSentence), In("KOI8-R", kSentence), "nothing undone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("in.txt", c.input);
    // First the file is named; then the same bytes come through standard input with no file
    // argument, and only stdout is compared.
    EXPECT_EQ(run({"repair", path("in.txt")}), 0) << stderr_;
    EXPECT_EQ(stdout_, c.output);
    EXPECT_EQ(stderr_, "kestrelon-conv: " + std::string(c.said) + "\n");
    EXPECT_EQ(run({"repair"}, c.input), 0) << "standard input: " << stderr_;
    EXPECT_EQ(stdout_, c.output);
  }
  // A missing file writes nothing to stdout.
  EXPECT_EQ(run({"repair", path("missing.txt")}), 1);
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot open " + quoted("missing.txt") + ": No such file or directory\n");
}

// Every usage error exits with 2, prints one message plus a line pointing to --help, and writes
// nothing to stdout.
TEST_F(DetectorTool, UsageErrors) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"detect without a file", {"detect"}, "mode 'detect' needs a FILE"},
      {"repair with two files", {"repair", "a.txt", "b.txt"}, "too many arguments"},
      {"--all with another mode", {"--all", "win-koi", "a.txt"}, "--all works with detect only"},
      {"--all with repair", {"repair", "--all"}, "--all works with detect only"},
      {"--all in the iconv form", {"-f", "cp1251", "--all", "a.txt"}, "--all works with detect only"},
      {"--format with another mode", {"repair", "--format=json"}, "--format works with detect only"},
      {"--format in the iconv form", {"-f", "cp1251", "--format=text", "a.txt"}, "--format works with detect only"},
      {"--format of a kind it does not know",
       {"detect", "--format=xml", "a.txt"},
       "invalid argument in '--format=xml'; it takes text|json"},
      {"auto is no output encoding",
       {"-f", "auto", "-t", "auto", "a.txt"},
       "-t auto: the output's encoding must be named; auto is for -f only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(stderr_,
              "kestrelon-conv: " + std::string(c.message) + "\nTry 'kestrelon-conv --help' for more information.\n");
    EXPECT_EQ(stdout_, "");
  }
}

// Standard input sits between the named files and carries KOI8-U text; each input is picked on its
// own.
TEST_F(DetectorTool, AutoReadsEachInputInItsOwnEncodingAndSaysWhich) {
  write_file("win.txt", In("CP1251", kSentence));
  write_file("koi.txt", In("KOI8-R", kSentence));
  write_file("utf8.txt", kSentence);
  EXPECT_EQ(run({"-f", "auto", "-t", "utf-8", path("win.txt"), path("koi.txt"), "-", path("utf8.txt")},
                In("KOI8-U", "Ґанок і їжак: є що їсти.\n")),
            0)
      << stderr_;
  // The converted texts follow the order of the arguments.
  EXPECT_EQ(stdout_, kSentence + kSentence + "Ґанок і їжак: є що їсти.\n" + kSentence);
  // One note per input, in argument order; standard input is called "standard input", not "-".
  EXPECT_EQ(stderr_, "kestrelon-conv: " + quoted("win.txt") + " looks like windows-1251\nkestrelon-conv: " +
                         quoted("koi.txt") + " looks like koi8-r\nkestrelon-conv: standard input looks like koi8-u\n" +
                         "kestrelon-conv: " + quoted("utf8.txt") + " looks like utf-8\n");
  // "-l" lists auto as an encoding name on a line of its own.
  EXPECT_EQ(run({"-l"}), 0);
  EXPECT_NE(stdout_.find("\nauto\n"), std::string::npos) << stdout_;
}

// A pipe gives its bytes a few at a time: the first reads are held until they are enough to pick from, and then
// converted with the rest. A long ASCII beginning does not decide.
TEST_F(DetectorTool, AutoFromAPipeLosesNothing) {
  struct Case {
    const char* label;
    std::string text;  // UTF-8
    bool utf16_crlf;   // written as UTF-16 with CR LF line ends, through the line-end writer
  };
  std::string long_ascii;
  while (long_ascii.size() < 100 * 1024) long_ascii += "int main() { return 0; }  // plain ASCII\n";
  std::string long_text;
  while (long_text.size() < 300 * 1024) long_text += kSentence;
  const Case cases[] = {
      {"a short text, picked at its end", kSentence, false},
      {"ASCII past the first 64 KiB, then letters", long_ascii + kSentence + long_ascii, false},
      {"longer than the first bytes held", long_text, false},
      {"longer than the first bytes held, into UTF-16 with CR LF", long_text, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case is fed as KOI8-R, so the note is the same for all.
    const std::string koi = In("KOI8-R", c.text);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Writing from a separate thread in 1000-byte pieces gives the reader short reads. Writing
    // everything before run would block once the pipe's buffer filled, since nothing would be
    // reading.
    std::thread writer([&] {
      for (std::size_t at = 0; at < koi.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, koi.size() - at);
        // A short or failed write ends the loop, and the pipe is still closed so the reader sees
        // end of input.
        if (::write(ends[1], koi.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      ::close(ends[1]);
    });
    const int out = ::open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::ostringstream err;
    const std::vector<std::string> args =
        c.utf16_crlf ? std::vector<std::string>{"-f", "auto", "-t", "utf-16", "--line-ends=crlf"}
                     : std::vector<std::string>{"-f", "auto", "-t", "utf-8"};
    // cli::run is called directly with descriptors, so standard input is the pipe's read end.
    EXPECT_EQ(cli::run(args, ends[0], out, err), 0) << err.str();
    // run returns only after the writer has closed its end, so the join waits for a thread that
    // has already finished.
    writer.join();
    ::close(ends[0]);
    ::close(out);
    std::string expected = c.text;
    // The expected bytes replace each '\n' with CR LF, encode as UTF-16LE, and prepend the FF FE
    // mark.
    if (c.utf16_crlf) {
      std::string crlf;
      for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      expected = "\xFF\xFE" + In("UTF-16LE", crlf);
    }
    EXPECT_EQ(read_file("out.txt"), expected);
    // The input arrives in pieces, yet there is only one note.
    EXPECT_EQ(err.str(), "kestrelon-conv: standard input looks like koi8-r\n");
  }
}

// Past the most that is held, plain ASCII is taken for UTF-8: a later byte that is not is a stop like any other,
// told in the encoding that was picked, and a named output is left as it was.
TEST_F(DetectorTool, AutoStopsOnWhatThePickCannotRead) {
  std::string text;
  while (text.size() < (std::size_t{1} << 20) + 100) text += "plain ASCII line\n";
  write_file("late.txt", text + In("CP1251", kSentence));
  write_file("out.txt", "old");
  EXPECT_EQ(run({"-f", "auto", "-t", "utf-8", "-o", path("out.txt"), path("late.txt")}), 1);
  // A failed conversion leaves the named output holding its old bytes.
  EXPECT_EQ(read_file("out.txt"), "old");
  // The line number is the count of newlines plus one, and the offset is text.size(), because the
  // first byte of the appended sentence is the first byte that is not ASCII.
  EXPECT_NE(
      stderr_.find("looks like utf-8\nkestrelon-conv: cannot convert " + quoted("late.txt") +
                   ": malformed utf-8 at line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                   ", byte offset " + std::to_string(text.size()) + "; " + quoted("out.txt") + " was left as it was\n"),
      std::string::npos)
      << stderr_;

  // In place, such a file is no file in the target already: it fails as it is, and is left as it was.
  EXPECT_EQ(run({"--in-place", "-f", "auto", "-t", "utf-8", path("late.txt")}), 1);
  // In place, the failing file keeps all of its bytes.
  EXPECT_EQ(read_file("late.txt"), text + In("CP1251", kSentence));
  EXPECT_NE(stderr_.find(": malformed utf-8 at line "), std::string::npos) << stderr_;
  // The file was not skipped as already UTF-8; it failed.
  EXPECT_EQ(stderr_.find("already"), std::string::npos) << stderr_;
}

TEST_F(DetectorTool, InPlaceAutoLeavesFilesInTheTargetAlone) {
  namespace fs = std::filesystem;
  fs::create_directories(path("tree/sub"));
  write_file("tree/utf8.txt", kSentence);
  write_file("tree/plain.txt", "plain text\n");
  write_file("tree/sub/win.txt", In("CP1251", kSentence));
  write_file("tree/sub/koi.txt", In("KOI8-R", kSentence));
  write_file("tree/binary.bin", std::string("\xCF\0\xF0", 3));
  // Status 0 even though three files are skipped.
  EXPECT_EQ(run({"--in-place", "-r", "-f", "auto", "-t", "utf-8", path("tree")}), 0) << stderr_;
  EXPECT_EQ(read_file("tree/utf8.txt"), kSentence);
  EXPECT_EQ(read_file("tree/plain.txt"), "plain text\n");
  EXPECT_EQ(read_file("tree/sub/win.txt"), kSentence);
  EXPECT_EQ(read_file("tree/sub/koi.txt"), kSentence);
  // plain.txt is first picked as utf-8 and then skipped as already in it. The binary file is
  // skipped for its NUL bytes before any pick, and the summary counts 2 converted, 3 skipped and 0
  // failed.
  for (const char* said : {"tree/plain.txt' looks like utf-8", "tree/plain.txt': skipped, it is in utf-8 already",
                           "tree/utf8.txt': skipped, it is in utf-8 already",
                           "tree/sub/win.txt' looks like windows-1251", "tree/sub/koi.txt' looks like koi8-r",
                           "tree/binary.bin': skipped, it holds NUL bytes", "2 files converted, 3 skipped, 0 failed"})
    EXPECT_NE(stderr_.find(said), std::string::npos) << said << "\n" << stderr_;
  // What is not text looks like no encoding at all.
  EXPECT_EQ(stderr_.find("binary.bin' looks like"), std::string::npos) << stderr_;
  // The skipped binary file keeps its exact bytes, NUL included.
  EXPECT_EQ(read_file("tree/binary.bin"), std::string("\xCF\0\xF0", 3));
  EXPECT_EQ(leftovers({"tree"}), std::vector<std::string>{});
}

}  // namespace
