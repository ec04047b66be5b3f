// kestrelon-conv's detector on the command line, end to end through cli::run: detect, repair, -f auto and
// --in-place -f auto, with their usage errors. Encoded and garbled text is made by glibc iconv.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/tool_fixture.h"

namespace {

using DetectorTool = testsupport::ToolTest;
using testsupport::Iconv;

const std::string kSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

// `utf8` in the encoding `to`, as glibc writes it.
std::string In(const std::string& to, const std::string& utf8) {
  const std::optional<std::string> bytes = Iconv("UTF-8", to, utf8);
  EXPECT_TRUE(bytes.has_value()) << to;
  return bytes.value_or("");
}

// What `utf8` becomes when its bytes are read as `wrong` and saved as UTF-8 again.
std::string Garbled(const std::string& wrong, const std::string& bytes) {
  const std::optional<std::string> text = Iconv(wrong, "UTF-8", bytes);
  EXPECT_TRUE(text.has_value()) << wrong;
  return text.value_or("");
}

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
      {"plain.txt", "plain text\n", "ascii"},
      {"missing.txt", "", nullptr},
      {"image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\1", 20), "binary"},
  };
  std::vector<std::string> args = {"detect"};
  for (const Case& c : cases) {
    if (c.line != nullptr) write_file(c.name, c.bytes);
    args.push_back(path(c.name));
  }
  EXPECT_EQ(run(args), 1);
  const std::vector<std::string> lines = Lines(stdout_);
  std::size_t k = 0;
  for (const Case& c : cases) {
    if (c.line == nullptr) continue;
    SCOPED_TRACE(c.name);
    ASSERT_LT(k, lines.size());
    EXPECT_EQ(lines[k++].rfind(path(c.name) + ": " + c.line, 0), 0u) << lines[k - 1];
  }
  EXPECT_EQ(k, lines.size()) << stdout_;
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot open " + quoted("missing.txt") + ": No such file or directory\n");
}

TEST_F(DetectorTool, DetectReadsStandardInputAndRanksEveryReadingWithAll) {
  EXPECT_EQ(run({"detect", "-"}, In("KOI8-R", kSentence)), 0) << stderr_;
  EXPECT_EQ(stdout_.rfind("-: koi8-r ru ", 0), 0u) << stdout_;
  EXPECT_EQ(Lines(stdout_).size(), 1u);

  EXPECT_EQ(run({"detect", "--all", "-"}, In("KOI8-R", kSentence)), 0) << stderr_;
  const std::vector<std::string> lines = Lines(stdout_);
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
  const Case cases[] = {
      {"UTF-8 read as Windows-1251", Garbled("CP1251", kSentence), kSentence, "undid utf-8 read as windows-1251"},
      {"UTF-8 read as KOI8-R", Garbled("KOI8-R", kSentence), kSentence, "undid utf-8 read as koi8-r"},
      {"Windows-1251 read as KOI8-R", Garbled("KOI8-R", In("CP1251", kSentence)), kSentence,
       "undid windows-1251 read as koi8-r"},
      {"fine", kSentence, kSentence, "nothing needed undoing"},
      {"not UTF-8", In("KOI8-R", kSentence), In("KOI8-R", kSentence), "nothing needed undoing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("in.txt", c.input);
    EXPECT_EQ(run({"repair", path("in.txt")}), 0) << stderr_;
    EXPECT_EQ(stdout_, c.output);
    EXPECT_EQ(stderr_, "kestrelon-conv: " + std::string(c.said) + "\n");
    EXPECT_EQ(run({"repair"}, c.input), 0) << "standard input: " << stderr_;
    EXPECT_EQ(stdout_, c.output);
  }
  EXPECT_EQ(run({"repair", path("missing.txt")}), 1);
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot open " + quoted("missing.txt") + ": No such file or directory\n");
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(stderr_,
              "kestrelon-conv: " + std::string(c.message) + "\nTry 'kestrelon-conv --help' for more information.\n");
    EXPECT_EQ(stdout_, "");
  }
}

}  // namespace
