// SPDX-License-Identifier: MIT
// The tool's line modes, encode and decode, over real files in a temporary folder: what the output holds, the
// exit status and the words on standard error, and that the tool writes what the window's loop writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/conv_tool.h"
#include "cli/progress.h"
#include "filerun/file_run.h"
#include "tests/support/fake_sys.h"
#include "tests/support/process.h"
#include "tests/support/shared_inputs.h"
#include "tests/support/temp_dir.h"

using filerun::FileRun;
using filerun::FileRunMode;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// "Привет" and "мир" in Windows-1251 and in UTF-8.
const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kMirWin = "\xEC\xE8\xF0";
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
const std::string kMirUtf8 = "\xD0\xBC\xD0\xB8\xD1\x80";
// Written into out.txt before runs, so a test can tell whether the tool replaced the output or
// left it as it was.
const std::string kOld = "old output";

// Each test gets a fresh TempDir, and every run overwrites stderr_ with what the tool wrote to its
// error stream.
class LineModes : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }
  // Wraps the full path in single quotes, the form the expected messages use; it adds no escaping,
  // so it suits only the plain names these tests pass.
  std::string quoted(const std::string& name) const {
    std::string text = path(name);
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
  }
  void write(const std::string& name, const std::string& bytes) const { testsupport::WriteBytes(path(name), bytes); }
  std::string read(const std::string& name) const { return testsupport::ReadBytes(path(name)); }

  // Runs the tool in-process. Standard input and output are no descriptors at all: the line modes never use
  // them.
  int run(const std::vector<std::string>& args, bool terminal = false) {
    std::ostringstream err;
    // The two -1 values are the standard input and output descriptors, and `terminal` decides
    // whether a progress line may appear: ALargeRunOnATerminalShowsProgressThenClearsIt gets one
    // only when it is true.
    const int status = cli::run(args, -1, -1, err, terminal);
    stderr_ = err.str();
    return status;
  }

  // What the folder holds besides `expected`: a temporary output must never stay behind.
  std::vector<std::string> leftovers(const std::vector<std::string>& expected) const {
    return dir_.Leftovers(expected);
  }

  // `message` with {in} and {out} replaced by the quoted names of in.txt and out.txt.
  std::string fill(std::string message) const {
    // Replaces every {in} first and then every {out}, so a message may name either file any number
    // of times.
    for (const auto& [mark, name] : {std::pair{"{in}"s, "in.txt"s}, std::pair{"{out}"s, "out.txt"s}}) {
      for (std::size_t at = 0; (at = message.find(mark, at)) != std::string::npos;) {
        message.replace(at, mark.size(), quoted(name));
        at += quoted(name).size();
      }
    }
    return message;
  }

  testsupport::TempDir dir_;
  std::string stderr_;
};

// ---- finished runs ----------------------------------------------------------------------------------------------

TEST_F(LineModes, FinishedRunsWriteTheOutputAndTellWhatWasLeftOut) {
  struct Case {
    const char* name;
    const char* mode;
    std::string input;
    std::string output;
    int status;
    std::string message;  // {in} and {out} stand for the quoted names
  };
  // Encode trims each line and ends every line with CR LF, including a last line that had no end,
  // as "end" becomes "end\r\n". Decode writes a malformed line as an empty line and exits with 1.
  // After a Ctrl-Z, only the bytes past it that are lost are counted: "\x1Atail\r\n" loses 6,
  // while a Ctrl-Z as the last byte or just before a line end loses none and the exit is 0.
  const Case cases[] = {
      {"encode: trimmed lines, CR LF ends", "encode", " " + kPrivetWin + " \r\n\t" + kMirWin + "\nend",
       kPrivetUtf8 + "\r\n" + kMirUtf8 + "\r\nend\r\n", 0, ""},
      {"encode: empty input", "encode", "", "", 0, ""},
      {"decode: UTF-8 to normal text", "decode", kPrivetUtf8 + "\r\n\r\n" + kMirUtf8 + "\n",
       kPrivetWin + "\r\n\r\n" + kMirWin + "\r\n", 0, ""},
      {"decode: one malformed line", "decode", kPrivetUtf8 + "\n\xD0\n" + kMirUtf8 + "\n",
       kPrivetWin + "\r\n\r\n" + kMirWin + "\r\n", 1,
       "kestrelon-conv: line 2 of {in} is not valid UTF-8; it was written to {out} as an empty line\n"},
      {"decode: several malformed lines", "decode", "a\n\xD0\nb\n\xFF\n\x80\n", "a\r\n\r\nb\r\n\r\n\r\n", 1,
       "kestrelon-conv: 3 lines of {in} are not valid UTF-8, the first is line 2; they were written to {out} as empty "
       "lines\n"},
      {"Ctrl-Z with bytes after it", "encode", "a\r\n\x1Atail\r\n", "a\r\n", 1,
       "kestrelon-conv: a Ctrl-Z ended the text of {in}; the 6 bytes after it were not converted\n"},
      {"Ctrl-Z with one byte after it", "encode", "a\n\x1A\n", "a\r\n", 1,
       "kestrelon-conv: a Ctrl-Z ended the text of {in}; the 1 byte after it was not converted\n"},
      {"Ctrl-Z as the last byte loses nothing", "encode", "a\r\n\x1A", "a\r\n", 0, ""},
      {"Ctrl-Z inside a line", "encode",
       "ab\x1A"
       "cd\r\nef\n",
       "ab\r\nef\r\n", 1,
       "kestrelon-conv: a Ctrl-Z ended line 1 of {in} midway; the 2 bytes after it up to the line end were not "
       "converted\n"},
      {"Ctrl-Z inside two lines", "decode",
       "a\na\x1A"
       "b\nc\x1A"
       "\r\nd\x1A"
       "e\n",
       "a\r\na\r\nc\r\nd\r\n", 1,
       "kestrelon-conv: a Ctrl-Z ended 2 lines of {in} midway, the first is line 2; the 2 bytes after the Ctrl-Z up "
       "to their line ends were not converted\n"},
      {"Ctrl-Z right before a line end loses nothing", "encode", "ab\x1A\r\ncd", "ab\r\ncd\r\n", 0, ""},
      {"refused lines and a Ctrl-Z tail", "decode", "\xD0\n\x1A\x1A", "\r\n", 1,
       "kestrelon-conv: line 1 of {in} is not valid UTF-8; it was written to {out} as an empty line\n"
       "kestrelon-conv: a Ctrl-Z ended the text of {in}; the 1 byte after it was not converted\n"},
  };
  // Both files are rewritten for each case, so no case sees what the one before it wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("in.txt", c.input);
    // The old output makes the empty-input case meaningful: the expected "" proves the output was
    // replaced and not left alone.
    write("out.txt", kOld);
    EXPECT_EQ(run({c.mode, path("in.txt"), path("out.txt")}), c.status);
    EXPECT_EQ(stderr_, fill(c.message));
    EXPECT_EQ(read("out.txt"), c.output);
    // A run must leave behind no file apart from the two it was given.
    EXPECT_EQ(leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
  }
}

// ---- failures ---------------------------------------------------------------------------------------------------

TEST_F(LineModes, FailuresExitOneAndLeaveTheOutputsNameAsItWas) {
  // The folder and the link are made once for all cases; the link points at in.txt, which each
  // pass rewrites.
  fs::create_directory(dir_.path() / "folder");
  fs::create_symlink(path("in.txt"), path("in-link.txt"));
  // Each line is 62 bytes plus CR LF, 64 bytes in all, so 65536 / 64 = 1024 lines fill the first
  // 64 KiB. The loop stops at 1563 lines, 100032 bytes, so the input spans a second block. The
  // read failure on the second read therefore reports "after 1024 lines".
  std::string big;  // exactly 1024 lines in the first 64 KiB block
  while (big.size() < 100'000) big += std::string(62, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::string message;
    // Sets the failures on the FakeSys before the run: which call fails, at which occurrence, and
    // with which errno.
    void (*fail)(testsupport::FakeSys&);  // or nullptr
  };
  const std::string in = path("in.txt"), out = path("out.txt"), fresh = path("new.txt");
  const Case cases[] = {
      {"missing input", path("missing.txt"), out,
       "cannot open " + quoted("missing.txt") + ": No such file or directory", nullptr},
      {"a folder as input", path("folder"), out, "cannot open " + quoted("folder") + ": Is a directory", nullptr},
      {"same file under one name", in, in,
       quoted("in.txt") + " and " + quoted("in.txt") + " are the same file; it was left unchanged", nullptr},
      {"same file through a link", in, path("in-link.txt"),
       quoted("in.txt") + " and " + quoted("in-link.txt") + " are the same file; it was left unchanged", nullptr},
      {"output in a missing folder", in, path("no/out.txt"),
       "cannot create " + quoted("no/out.txt") + ": No such file or directory", nullptr},
      {"a folder as output", in, path("folder"), "cannot create " + quoted("folder") + ": Is a directory", nullptr},
      {"a full device as output", in, "/dev/full", "cannot write '/dev/full': No space left on device", nullptr},
      {"read failure, existing output", in, out,
       "cannot read " + quoted("in.txt") + " after 1024 lines: Input/output error; " + quoted("out.txt") +
           " was left as it was",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kRead, 2, EIO); }},
      {"write failure, existing output", in, out,
       "cannot write " + quoted("out.txt") + ": No space left on device; " + quoted("out.txt") + " was left as it was",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kWrite, 1, ENOSPC); }},
      {"write failure, new output", in, fresh,
       "cannot write " + quoted("new.txt") + ": No space left on device; " + quoted("new.txt") + " was not created",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kWrite, 1, ENOSPC); }},
      {"failed close of the input", in, out,
       "cannot close " + quoted("in.txt") + ": Input/output error; " + quoted("out.txt") + " was left as it was",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kClose, 1, EIO); }},
      {"failed sync of the output", in, out,
       "cannot write " + quoted("out.txt") + " to the disk: Input/output error; " + quoted("out.txt") +
           " was left as it was",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kSync, 1, EIO); }},
      {"failed rename of the output", in, out,
       "cannot put the output in place of " + quoted("out.txt") + ": Input/output error; " + quoted("out.txt") +
           " was left as it was",
       [](testsupport::FakeSys& s) { s.Fail(testsupport::Call::kRename, 1, EIO); }},
  };
  for (const Case& c : cases) {
    // Every failure must give the same exit status and the same words in both line modes.
    for (const char* mode : {"encode", "decode"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      write("in.txt", big);
      write("out.txt", kOld);
      int status;
      {
        // The FakeSys lives only for the run; the checks below read the files after it is gone.
        testsupport::FakeSys sys;
        if (c.fail) c.fail(sys);
        status = run({mode, c.input, c.output});
      }
      EXPECT_EQ(status, 1);
      EXPECT_EQ(stderr_, "kestrelon-conv: " + c.message + "\n");
      // Whatever failed, the input is untouched and the output keeps its old bytes, even when the
      // run never reached the output.
      EXPECT_EQ(read("in.txt"), big);
      EXPECT_EQ(read("out.txt"), kOld);
      // The link and the folder are expected names here, so only files a run left behind count as
      // leftovers.
      EXPECT_EQ(leftovers({"in.txt", "in-link.txt", "out.txt", "folder"}), std::vector<std::string>{});
    }
  }
}

// A FIFO waits for its other end, as with cat, whichever side comes late.
TEST_F(LineModes, FifosWaitForTheirOtherEnd) {
  // The FIFO serves first as the input and then as the output.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  write("in.txt", "a\n");
  // The writer opens the FIFO 150 ms late, so the tool's open for reading must wait for it and
  // must not fail or read an empty file.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    testsupport::WriteBytes(path("fifo"), " b \n");
  });
  EXPECT_EQ(run({"encode", path("fifo"), path("out.txt")}), 0) << stderr_;
  writer.join();
  // The " b \n" that came through the FIFO is trimmed and given a CR LF end.
  EXPECT_EQ(read("out.txt"), "b\r\n");
  std::string drained;
  // This time the reader comes late, so the tool's open of the FIFO for writing must wait until
  // someone reads.
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    drained = testsupport::ReadBytes(path("fifo"));
  });
  EXPECT_EQ(run({"decode", path("in.txt"), path("fifo")}), 0) << stderr_;
  reader.join();
  // Bytes written to a FIFO can only be read once, so the reader's copy is the only record of the
  // tool's output.
  EXPECT_EQ(drained, "a\r\n");
}

// When the output is a symlink, the tool replaces its target: the link stays a link, and the
// target keeps its 0640 mode.
TEST_F(LineModes, ReplacingKeepsLinksAndPermissions) {
  write("in.txt", kPrivetWin + "\n");
  write("target.txt", kOld);
  ASSERT_EQ(chmod(path("target.txt").c_str(), 0640), 0);
  fs::create_symlink(path("target.txt"), path("link.txt"));
  EXPECT_EQ(run({"encode", path("in.txt"), path("link.txt")}), 0) << stderr_;
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read("target.txt"), kPrivetUtf8 + "\r\n");
  // The mask drops file-type bits, leaving only the permission bits to compare with 0640.
  EXPECT_EQ(fs::status(path("target.txt")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- the tool writes what the window writes ---------------------------------------------------------------------

TEST_F(LineModes, ToolOutputEqualsTheWindowsLoopByteForByte) {
  // Every shared input in both modes. The window's loop, FileRun, writes window.txt and the tool
  // writes tool.txt; only the bytes are compared, not the tool's exit status.
  for (const testsupport::SharedInput& c : testsupport::SharedInputs()) {
    for (const auto& [mode_name, mode] :
         {std::pair{"encode", FileRunMode::kEncode}, std::pair{"decode", FileRunMode::kDecode}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode_name);
      write("in.txt", c.bytes);
      // The window's run must finish, or there is nothing to compare.
      ASSERT_TRUE(FileRun<128>(path("in.txt"), path("window.txt"), {.mode = mode, .read_through = true}).done());
      run({mode_name, path("in.txt"), path("tool.txt")});
      EXPECT_TRUE(read("tool.txt") == read("window.txt")) << stderr_;
    }
  }
}

// ---- progress on a terminal -------------------------------------------------------------------------------------

TEST(ProgressLine, ShowsLargeOrSlowWorkAndRedrawsAFewTimesASecond) {
  // One mebibyte, 1048576 bytes; the cases state both sizes and expected text in MiB.
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Step {
    std::uint64_t done, total;
    double elapsed;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string shown;  // before finish
  };
  // In the redraw case, the line is drawn at 0.0, skipped at 0.1, drawn at 0.3 (more than 0.25 s
  // later) and skipped at 0.4. In the grown case, the 28-character percent text is followed by the
  // 14-character "run: 120.0 MiB", padded with 14 spaces to hide the older text.
  const Case cases[] = {
      {"small and quick: nothing", {{kMiB, 10 * kMiB, 0.1}, {9 * kMiB, 10 * kMiB, 0.9}}, ""},
      {"large: from the start", {{0, 100 * kMiB, 0.0}}, "\rrun:   0% (0.0 of 100.0 MiB)"},
      {"small but slow: after a second",
       {{kMiB, 10 * kMiB, 0.5}, {5 * kMiB, 10 * kMiB, 1.0}},
       "\rrun:  50% (5.0 of 10.0 MiB)"},
      {"redrawn at most every quarter second",
       {{0, 100 * kMiB, 0.0}, {kMiB, 100 * kMiB, 0.1}, {50 * kMiB, 100 * kMiB, 0.3}, {60 * kMiB, 100 * kMiB, 0.4}},
       "\rrun:   0% (0.0 of 100.0 MiB)\rrun:  50% (50.0 of 100.0 MiB)"},
      {"size unknown", {{3 * kMiB, 0, 1.5}}, "\rrun: 3.0 MiB"},
      {"a file that grew past its size",
       {{0, 100 * kMiB, 0}, {120 * kMiB, 100 * kMiB, 1}},
       "\rrun:   0% (0.0 of 100.0 MiB)\rrun: 120.0 MiB" + std::string(14, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    cli::ProgressLine line(out, "run");
    // All steps go to one ProgressLine, since whether it redraws depends on the steps before.
    for (const Step& s : c.steps) line.update(s.done, s.total, s.elapsed);
    EXPECT_EQ(out.str(), c.shown);
    line.finish();
    // Finishing blanks out what was shown and leaves the cursor at the start of the line.
    const std::size_t last = c.shown.rfind('\r');
    EXPECT_EQ(out.str(),
              last == std::string::npos ? "" : c.shown + "\r" + std::string(c.shown.size() - last - 1, ' ') + "\r");
  }
}

TEST_F(LineModes, ALargeRunOnATerminalShowsProgressThenClearsIt) {
  // 65 MiB of NUL bytes in lines of 64 KiB, sparse so that it costs little to make.
  {
    // The file is sparse: a newline is written at offsets 65535, 131071 and so on. Each 64 KiB
    // line is 65535 NUL bytes plus its newline, and 68157440 / 65536 gives 1040 lines.
    const int fd = open(path("big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (off_t at = 65'535; at < (off_t{65} << 20); at += 65'536) ASSERT_EQ(pwrite(fd, "\n", 1, at), 1);
    close(fd);
  }
  // Without a terminal there is no progress line, however large the input.
  EXPECT_EQ(run({"encode", path("big.txt"), path("out.txt")}, false), 0);
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(run({"encode", path("big.txt"), path("out.txt")}, true), 0);
  // The progress line must start with a CR and the mode and quoted name. It must end with a CR and
  // hold no newline, so that finishing leaves the cursor at the start of a blank line.
  EXPECT_EQ(stderr_.rfind("\rkestrelon-conv: encoding " + quoted("big.txt") + ": ", 0), 0u) << stderr_;
  EXPECT_EQ(stderr_.back(), '\r');
  EXPECT_EQ(stderr_.find('\n'), std::string::npos);
  // 1040 lines come out as 2080 bytes, that is, CR LF alone for each line of NULs.
  EXPECT_EQ(fs::file_size(path("out.txt")), 2u * 1040);

  write("small.txt", "a\n");
  // A two-byte file is small and quick, so even on a terminal no progress line is drawn.
  EXPECT_EQ(run({"decode", path("small.txt"), path("out.txt")}, true), 0);
  EXPECT_EQ(stderr_, "");
}

// ---- the real program -------------------------------------------------------------------------------------------

TEST_F(LineModes, TheProgramEncodesAndDecodesFiles) {
  // The program's path is taken from the KESTRELON_CONV_PROGRAM macro and run through the shell,
  // so the real process is tested: its exit status and its standard error.
  const std::string program = KESTRELON_CONV_PROGRAM;
  // A leading space and no final newline, which the program must trim and end with CR LF.
  write("in.txt", " " + kPrivetWin + "\n" + kMirWin);
  const testsupport::ShellResult encoded =
      testsupport::Shell(program + " encode " + quoted("in.txt") + " " + quoted("utf8.txt") + " 2>&1");
  EXPECT_EQ(encoded.status, 0);
  EXPECT_EQ(encoded.out, "");
  EXPECT_EQ(read("utf8.txt"), kPrivetUtf8 + "\r\n" + kMirUtf8 + "\r\n");

  write("bad.txt", kPrivetUtf8 + "\n\xD0\n");
  const testsupport::ShellResult decoded =
      testsupport::Shell(program + " decode " + quoted("bad.txt") + " " + quoted("win.txt") + " 2>&1");
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.out, "kestrelon-conv: line 2 of " + quoted("bad.txt") + " is not valid UTF-8; it was written to " +
                             quoted("win.txt") + " as an empty line\n");
  // The malformed line still takes its place in the output, as an empty line ending in CR LF.
  EXPECT_EQ(read("win.txt"), kPrivetWin + "\r\n\r\n");
}

}  // namespace
