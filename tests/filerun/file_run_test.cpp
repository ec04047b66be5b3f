// Whole runs over real files in a temporary folder: what the output holds, what the sink saw, and how the run
// says it went.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "filerun/file_run.h"
#include "tests/textfile/support.h"
#include "textfile/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using tftest::TempDir;

TEST(TrimEnds, RemovesLowBytesOnlyAtTheEnds) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"nothing to trim", "abc", "abc"},
      {"blanks and tabs", " \t abc \t ", "abc"},
      {"every byte up to 0x20", "\x01\x1F\r\n\x1A" "a b\x20\x10\0"s, "a b"},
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

struct Seen {
  std::vector<std::string> read;
  std::vector<std::string> written;
  std::vector<std::uint64_t> refused;
};

template <std::size_t Capacity>
FileRunOutcome RunSeen(const std::string& in, const std::string& out, FileRunMode mode, FileRunOutput how, Seen& seen) {
  return FileRun<Capacity>(in, out, mode, how, [&](const FileRunLine& line) {
    EXPECT_EQ(line.number, seen.read.size() + 1);
    EXPECT_LE(line.bytes_read, line.input_size);
    seen.read.emplace_back(line.read);
    seen.written.emplace_back(line.written);
    if (line.refused) seen.refused.push_back(line.number);
  });
}

// "Привет" and "При" in Windows-1251 and UTF-8.
const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kPrivetUtf = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

struct RunCase {
  const char* name;
  FileRunMode mode;
  std::string input;
  std::string output;
  std::vector<std::string> read;  // what the sink saw as read
  std::uint64_t refused = 0;
  std::uint64_t first_refused = 0;
  bool ctrl_z = false;
  std::uint64_t after_ctrl_z = 0;
};

const std::vector<RunCase>& RunCases() {
  const auto E = FileRunMode::kEncode;
  const auto D = FileRunMode::kDecode;
  static const std::vector<RunCase> cases = {
      {"empty input", E, "", "", {}},
      {"lines are trimmed after reading", E, "  " + kPrivetWin + "\t \r\n", kPrivetUtf + "\r\n", {"  " + kPrivetWin + "\t "}},
      {"blank lines stay as bare line ends", E, "\r\n \t \r\na\r\n", "\r\n\r\na\r\n", {"", " \t ", "a"}},
      {"no final line end gets one", E, "a\r\nb", "a\r\nb\r\n", {"a", "b"}},
      {"LF-only input gets CR LF", E, "a\nb\n", "a\r\nb\r\n", {"a", "b"}},
      {"a byte-order mark is text of the first line", E, "\xEF\xBB\xBF" "a\r\n", "\xD0\xBF\xC2\xBB\xD1\x97" "a\r\n",
       {"\xEF\xBB\xBF" "a"}},
      {"no-break space is not trimmed", E, "\xA0x\xA0\n", "\xC2\xA0x\xC2\xA0\r\n", {"\xA0x\xA0"}},
      {"NUL inside a line is kept", E, "a\0b\r\n"s, "a\0b\r\n"s, {"a\0b"s}},
      {"Ctrl-Z ends the data, the rest is counted", E, "a\r\n\x1Arest", "a\r\n", {"a"}, 0, 0, true, 4},
      {"Ctrl-Z inside a line ends only that line", E, "ab\x1A" "cd\r\nef", "ab\r\nef\r\n", {"ab", "ef"}},
      {"decode", D, kPrivetUtf + "\n " + kPrivetUtf + " \r\n", kPrivetWin + "\r\n" + kPrivetWin + "\r\n",
       {kPrivetUtf, " " + kPrivetUtf + " "}},
      {"malformed lines become empty lines and are counted", D, "ok\n\xD0\nok2\n\xC3(\n", "ok\r\n\r\nok2\r\n\r\n",
       {"ok", "\xD0", "ok2", "\xC3("}, 2, 2},
      {"decode keeps a NUL", D, "a\0b\n"s, "a\0b\r\n"s, {"a\0b"s}},
      {"decode of trimmed blank lines", D, " \n\t\n", "\r\n\r\n", {" ", "\t"}},
  };
  return cases;
}

template <std::size_t Capacity>
void ExpectRunCases(FileRunOutput how) {
  TempDir dir;
  for (const RunCase& c : RunCases()) {
    SCOPED_TRACE(c.name);
    tftest::WriteBytes(dir / "in.txt", c.input);
    tftest::WriteBytes(dir / "out.txt", "old output, longer than any new one");
    Seen seen;
    const FileRunOutcome r = RunSeen<Capacity>(dir / "in.txt", dir / "out.txt", c.mode, how, seen);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(r.step, FileRunStep::kNone);
    EXPECT_EQ(tftest::ReadBytes(dir / "out.txt"), c.output);
    EXPECT_EQ(seen.read, c.read);
    EXPECT_EQ(r.summary.lines, c.read.size());
    EXPECT_EQ(r.summary.refused_lines, c.refused);
    EXPECT_EQ(r.summary.first_refused, c.first_refused);
    EXPECT_EQ(seen.refused.size(), c.refused);
    EXPECT_EQ(r.summary.bytes_read, c.input.size());
    EXPECT_EQ(r.summary.ctrl_z_ended, c.ctrl_z);
    EXPECT_EQ(r.summary.bytes_after_ctrl_z, c.after_ctrl_z);
    // What the sink saw as written is what the file got.
    std::string written;
    for (const std::string& w : seen.written) written += w + "\r\n";
    EXPECT_EQ(written, c.output);
    EXPECT_EQ(tftest::ReadBytes(dir / "in.txt"), c.input);
  }
  // Nothing is left behind beside the output.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST(FileRun, Cases128Direct) { ExpectRunCases<128>(FileRunOutput::kDirect); }
TEST(FileRun, Cases64KiBDirect) { ExpectRunCases<65536>(FileRunOutput::kDirect); }
TEST(FileRun, Cases128Replacing) { ExpectRunCases<128>(FileRunOutput::kReplaceAtEnd); }
TEST(FileRun, Cases64KiBReplacing) { ExpectRunCases<65536>(FileRunOutput::kReplaceAtEnd); }

// Larger inputs where buffer boundaries fall everywhere: both capacities write the same bytes.
TEST(FileRun, CapacitiesGiveIdenticalOutput) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    input += std::string(static_cast<std::size_t>(i % 7), ' ') + kPrivetWin.substr(0, static_cast<std::size_t>(i % 6));
    input += std::string(static_cast<std::size_t>(i % 300), static_cast<char>(0xC0 + i % 64));
    input += (i % 5 == 0) ? "\n" : (i % 11 == 0) ? "\r\r\n" : "\r\n";
  }
  tftest::WriteBytes(dir / "in.txt", input);
  for (const FileRunMode mode : {FileRunMode::kEncode, FileRunMode::kDecode}) {
    SCOPED_TRACE(mode == FileRunMode::kEncode ? "encode" : "decode");
    ASSERT_TRUE(FileRun<128>(dir / "in.txt", dir / "a.txt", mode, FileRunOutput::kDirect).done());
    ASSERT_TRUE(FileRun<65536>(dir / "in.txt", dir / "b.txt", mode, FileRunOutput::kReplaceAtEnd).done());
    const std::string a = tftest::ReadBytes(dir / "a.txt");
    EXPECT_GT(a.size(), 0u);
    EXPECT_EQ(a, tftest::ReadBytes(dir / "b.txt"));
    // Running again gives the same file.
    ASSERT_TRUE(FileRun<128>(dir / "in.txt", dir / "a.txt", mode, FileRunOutput::kDirect).done());
    EXPECT_EQ(a, tftest::ReadBytes(dir / "a.txt"));
  }
}

// Failures: the status, the step and errno, what the output holds afterwards, and what the sink saw.
TEST(FileRun, FailuresAreReportedAfterBothCloses) {
  TempDir dir;
  const std::string input = dir / "in.txt";
  const std::string content = "one\r\ntwo\r\n";
  const std::string old = "old output";
  fs::create_symlink(input, dir.path() / "in-link.txt");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    FileRunOutput how;
    FileRunStatus status;
    FileRunStep step;
    int error;
    std::size_t lines_seen;
    bool out_created;  // out.txt exists afterwards (when `out` is out.txt)
  };
  const auto kD = FileRunOutput::kDirect;
  const auto kR = FileRunOutput::kReplaceAtEnd;
  const Case cases[] = {
      {"missing input creates nothing", dir / "missing.txt", dir / "new.txt", kD, FileRunStatus::kInputFailed,
       FileRunStep::kOpen, ENOENT, 0, false},
      {"missing input keeps the old output", dir / "missing.txt", dir / "out.txt", kD, FileRunStatus::kInputFailed,
       FileRunStep::kOpen, ENOENT, 0, true},
      {"a folder as input", dir / "folder", dir / "out.txt", kR, FileRunStatus::kInputFailed, FileRunStep::kOpen, EISDIR,
       0, true},
      {"same file by its name, window", input, input, kD, FileRunStatus::kSameFile, FileRunStep::kCreate, EBUSY, 2,
       false},
      {"same file through a link, window", input, dir / "in-link.txt", kD, FileRunStatus::kSameFile,
       FileRunStep::kCreate, EBUSY, 2, false},
      {"same file through a link, tool", input, dir / "in-link.txt", kR, FileRunStatus::kSameFile,
       FileRunStep::kCreate, EBUSY, 0, false},
      {"output in a missing folder, window", input, dir / "no/out.txt", kD, FileRunStatus::kOutputFailed,
       FileRunStep::kCreate, ENOENT, 2, false},
      {"output in a missing folder, tool", input, dir / "no/out.txt", kR, FileRunStatus::kOutputFailed,
       FileRunStep::kCreate, ENOENT, 0, false},
      {"a folder as output", input, dir / "folder", kR, FileRunStatus::kOutputFailed, FileRunStep::kCreate, EISDIR, 0,
       false},
      {"a full device, window", input, "/dev/full", kD, FileRunStatus::kOutputFailed, FileRunStep::kWrite, ENOSPC, 2,
       false},
      {"a full device, tool", input, "/dev/full", kR, FileRunStatus::kOutputFailed, FileRunStep::kWrite, ENOSPC, 2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tftest::WriteBytes(input, content);
    tftest::WriteBytes(dir / "out.txt", old);
    Seen seen;
    const FileRunOutcome r = RunSeen<128>(c.in, c.out, FileRunMode::kEncode, c.how, seen);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(seen.read.size(), c.lines_seen);
    EXPECT_EQ(tftest::ReadBytes(input), content);
    EXPECT_EQ(tftest::ReadBytes(dir / "out.txt"), old);
    EXPECT_FALSE(FileIsPresent(dir / "new.txt"));
    EXPECT_FALSE(FileIsOpenForReading(input));  // both records were closed
  }
}

TEST(FileRun, ReadFailureLeavesTheToolsOutputAsItWas) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 50; ++i) input += "line " + std::to_string(i) + "\r\n";
  tftest::WriteBytes(dir / "in.txt", input);
  struct Case {
    const char* name;
    FileRunOutput how;
    bool old_kept;
  };
  const Case cases[] = {
      {"tool", FileRunOutput::kReplaceAtEnd, true},
      {"window", FileRunOutput::kDirect, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tftest::WriteBytes(dir / "out.txt", "old");
    tftest::FakeSys sys;
    sys.Fail(tftest::Call::kRead, 3, EIO, 1000);
    const FileRunOutcome r = FileRun<128>(dir / "in.txt", dir / "out.txt", FileRunMode::kEncode, c.how);
    EXPECT_EQ(r.status, FileRunStatus::kInputFailed);
    EXPECT_EQ(r.step, FileRunStep::kRead);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(r.summary.bytes_read, 256u);
    const std::string out = tftest::ReadBytes(dir / "out.txt");
    if (c.old_kept) {
      EXPECT_EQ(out, "old");
    } else {
      // The lines read until the failure; the last one was cut after "line " and is trimmed.
      EXPECT_EQ(out, input.substr(0, 255) + "\r\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
}

TEST(FileRun, ToolKeepsLinksAndPermissions) {
  TempDir dir;
  tftest::WriteBytes(dir / "in.txt", "a\n");
  tftest::WriteBytes(dir / "target.txt", "old");
  ::chmod((dir / "target.txt").c_str(), 0640);
  fs::create_symlink(dir.path() / "target.txt", dir.path() / "link.txt");
  ASSERT_TRUE(FileRun<65536>(dir / "in.txt", dir / "link.txt", FileRunMode::kEncode, FileRunOutput::kReplaceAtEnd).done());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
  EXPECT_EQ(tftest::ReadBytes(dir / "target.txt"), "a\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "target.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link to a file not made yet: both ways of writing create the file it points to, and the link stays.
TEST(FileRun, LinkToNothingYetGetsItsTargetCreated) {
  for (const FileRunOutput how : {FileRunOutput::kDirect, FileRunOutput::kReplaceAtEnd}) {
    TempDir dir;
    tftest::WriteBytes(dir / "in.txt", "a\n");
    fs::create_symlink("new.txt", dir.path() / "link.txt");
    ASSERT_TRUE(FileRun<128>(dir / "in.txt", dir / "link.txt", FileRunMode::kEncode, how).done());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(tftest::ReadBytes(dir / "new.txt"), "a\r\n");
  }
}

// A run that ends by an exception (memory gone on a huge line, say) leaves the old output and no temporary file.
TEST(FileRun, ToolRunEndedByAnExceptionLeavesNothingBehind) {
  TempDir dir;
  tftest::WriteBytes(dir / "in.txt", "a\nb\n");
  tftest::WriteBytes(dir / "out.txt", "old");
  const auto give_up = [](const FileRunLine& line) {
    if (line.number == 2) throw std::bad_alloc();
  };
  EXPECT_THROW(FileRun<128>(dir / "in.txt", dir / "out.txt", FileRunMode::kEncode, FileRunOutput::kReplaceAtEnd,
                            give_up),
               std::bad_alloc);
  EXPECT_EQ(tftest::ReadBytes(dir / "out.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(FileRun, DevNullTakesTheOutputDirectly) {
  TempDir dir;
  tftest::WriteBytes(dir / "in.txt", "a\nb\n");
  for (const FileRunOutput how : {FileRunOutput::kDirect, FileRunOutput::kReplaceAtEnd}) {
    const FileRunOutcome r = FileRun<128>(dir / "in.txt", "/dev/null", FileRunMode::kEncode, how);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(r.summary.lines, 2u);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A holder that keeps its two records for many runs: every run assigns them afresh and leaves both closed,
// also after a run whose output failed.
TEST(FileRun, CallersRecordsServeRunAfterRun) {
  TempDir dir;
  tftest::WriteBytes(dir / "in.txt", "one\r\n two \n");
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
    const FileRunOutcome r = FileRun(in, out, dir / "in.txt", s.output, FileRunMode::kEncode, FileRunOutput::kDirect,
                                     [&](const FileRunLine&) { ++lines; });
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(in.mode(), lmClosed);
    EXPECT_EQ(out.mode(), lmClosed);
    EXPECT_EQ(in.name(), dir / "in.txt");
    EXPECT_EQ(out.name(), s.output);
  }
  EXPECT_EQ(tftest::ReadBytes(dir / "a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(tftest::ReadBytes(dir / "b.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(tftest::ReadBytes(dir / "in.txt"), "one\r\n two \n");
}

}  // namespace
