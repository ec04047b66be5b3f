// SPDX-License-Identifier: MIT
// kestrelon-conv's whole-text modes and its arguments, in-process through cli::run, and a few runs of the real
// program.

#include "cli/conv_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "tests/cli/tool_fixture.h"
#include "tests/support/process.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;

// The tests expect win-koi and koi-win to map the first two strings into each other, norm-utf8 to
// map the first to the third, and utf8-norm to map it back; each ends in CR LF, which every case
// expects to pass through unchanged.
const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
const std::string kPrivetKoi = "\xF0\xD2\xC9\xD7\xC5\xD4\r\n";
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";

using ConvTool = testsupport::ToolTest;

// One whole-text conversion: the mode's name, the bytes given as input and the exact bytes
// expected out.
struct ModeCase {
  const char* mode;
  std::string in, out;
};
// Besides the shared text, norm-utf8 is expected to turn each of three extra input bytes into a
// multi-byte UTF-8 sequence, utf8-norm to turn a two-byte sequence into the single ASCII letter e
// rather than refuse it, and an empty input to give an empty output with success.
const ModeCase kModeCases[] = {
    {"win-koi", kPrivetWin, kPrivetKoi},
    {"koi-win", kPrivetKoi, kPrivetWin},
    {"norm-utf8", kPrivetWin + "\x88\xA0\xB9", kPrivetUtf8 + "\xE2\x82\xAC\xC2\xA0\xE2\x84\x96"},
    {"utf8-norm", kPrivetUtf8 + "\xC3\xA9", kPrivetWin + "e"},
    {"utf8-norm", "", ""},
};

TEST_F(ConvTool, EachModeConvertsAFileIntoAFile) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.mode);
    write_file("in.txt", c.in);
    EXPECT_EQ(run({c.mode, path("in.txt"), path("out.txt")}), 0) << stderr_;
    EXPECT_EQ(read_file("out.txt"), c.out);
    EXPECT_EQ(stdout_, "");
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
  }
}

// Each case is run with four ways of naming the ends: no names, both as '-', an input file to
// standard output, and standard input into a named file; all must give the same bytes.
TEST_F(ConvTool, StandardInputAndOutputByDefaultAndByDash) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(run({c.mode}, c.in), 0) << stderr_;
    EXPECT_EQ(stdout_, c.out);
    EXPECT_EQ(run({c.mode, "-", "-"}, c.in), 0) << stderr_;
    EXPECT_EQ(stdout_, c.out);
    write_file("in.txt", c.in);
    EXPECT_EQ(run({c.mode, path("in.txt")}), 0) << stderr_;
    EXPECT_EQ(stdout_, c.out);
    EXPECT_EQ(run({c.mode, "-", path("out.txt")}, c.in), 0) << stderr_;
    EXPECT_EQ(read_file("out.txt"), c.out);
  }
}

// The write end is closed before the run so that the tool's reads of the pipe meet end of file
// after the 14 bytes instead of waiting for more.
TEST_F(ConvTool, StandardInputFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], kPrivetUtf8.data(), kPrivetUtf8.size()), static_cast<ssize_t>(kPrivetUtf8.size()));
  ::close(fds[1]);
  const int out = ::open(path("stdout.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::ostringstream err;
  // The pipe's read end is passed where standard input goes, and the output descriptor is a
  // regular file read back below.
  EXPECT_EQ(cli::run({"utf8-norm"}, fds[0], out, err), 0) << err.str();
  ::close(fds[0]);
  ::close(out);
  EXPECT_EQ(read_file("stdout.bin"), kPrivetWin);
}

TEST_F(ConvTool, RefusedInputLeavesAnExistingOutputUntouched) {
  // The literal is split because a hex escape takes every hex digit after it, so "\xC3AB" would be
  // one escape; as written, 0xC3 is followed by 'A', which is not a UTF-8 continuation byte.
  write_file("in.txt", kPrivetUtf8 + std::string("A\xC3"
                                                 "AB"));
  write_file("out.txt", "keep me");
  ::chmod(path("out.txt").c_str(), 0640);
  EXPECT_EQ(run({"utf8-norm", path("in.txt"), path("out.txt")}), 1);
  EXPECT_EQ(read_file("out.txt"), "keep me");
  // Offsets count from the start of the input: kPrivetUtf8 is 14 bytes, the 'A' sits at offset 14
  // and the bad sequence starts at 15, which is kPrivetUtf8.size() + 1.
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot convert " + quoted("in.txt") +
                         ": not valid UTF-8 (malformed or cut-off sequence at byte offset " +
                         std::to_string(kPrivetUtf8.size() + 1) + "); " + quoted("out.txt") + " was left as it was\n");
  EXPECT_EQ(leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
}

TEST_F(ConvTool, RefusedInputWritesNothingToStandardOutput) {
  // Longer than a block, so that good text is converted before the refusal shows.
  std::string big;
  while (big.size() < 1'000'000) big += kPrivetUtf8;
  // The input ends in a lone lead byte, so the refusal is only known at offset big.size(), at the
  // very end; standard output must still be empty, so none of the text converted before it was let
  // out.
  EXPECT_EQ(run({"utf8-norm"}, big + "\xD0"), 1);
  EXPECT_EQ(stdout_, "");
  EXPECT_EQ(stderr_,
            "kestrelon-conv: cannot convert standard input: not valid UTF-8 (malformed or cut-off sequence "
            "at byte offset " +
                std::to_string(big.size()) + ")\n");
}

TEST_F(ConvTool, ARefusalFarIntoALargeInputIsFoundAfterMuchWasConverted) {
  std::string big;
  while (big.size() < 3'000'000) big += kPrivetUtf8;
  // The last two bytes start a three-byte sequence that the input cuts off, putting the error at
  // offset big.size(); out.txt did not exist before, so the failure must leave neither it nor a
  // temporary file.
  write_file("in.txt", big + "\xE2\x82");
  EXPECT_EQ(run({"utf8-norm", path("in.txt"), path("out.txt")}), 1);
  EXPECT_FALSE(fs::exists(path("out.txt")));
  EXPECT_NE(stderr_.find("byte offset " + std::to_string(big.size()) + "); " + quoted("out.txt") + " was not created"),
            std::string::npos)
      << stderr_;
  EXPECT_EQ(leftovers({"in.txt"}), std::vector<std::string>{});
}

TEST_F(ConvTool, LargeInputsGiveTheWholeTextConversion) {
  // Longer than one block of the tool's loop, with sequences cut by the block boundaries.
  std::mt19937 rng(1);
  // Seeded with 1, so the text is the same on every run; rng is called a second time only when the
  // first draw is not a multiple of 4.
  std::string norm(2'500'000, '\0');
  // Each byte is a space about one time in four and otherwise one of 0xC0 to 0xFF, non-ASCII bytes
  // that each take more than one byte in UTF-8.
  for (char& c : norm) c = static_cast<char>(rng() % 4 == 0 ? ' ' : 0xC0 + rng() % 0x40);
  write_file("norm.txt", norm);
  ASSERT_EQ(run({"norm-utf8", path("norm.txt"), path("utf8.txt")}), 0) << stderr_;
  const std::string utf8 = read_file("utf8.txt");
  EXPECT_EQ(utf8, conv::Norm_Utf8Convert(norm));
  // Reading utf8.txt back through utf8-norm to standard output must reproduce norm byte for byte,
  // so the two modes invert each other on these bytes.
  ASSERT_EQ(run({"utf8-norm", path("utf8.txt")}), 0) << stderr_;
  EXPECT_EQ(stdout_, norm);
}

TEST_F(ConvTool, ReplacingAFileKeepsItsPermissionsAndMayBeTheInputItself) {
  write_file("text.txt", kPrivetWin);
  ::chmod(path("text.txt").c_str(), 0604);
  // The same name is given as input and output; the file must end up holding the converted text,
  // not an empty or partial one.
  EXPECT_EQ(run({"win-koi", path("text.txt"), path("text.txt")}), 0) << stderr_;
  EXPECT_EQ(read_file("text.txt"), kPrivetKoi);
  struct stat st;
  ASSERT_EQ(::stat(path("text.txt").c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits of st_mode and keeps the permission, setuid,
  // setgid and sticky bits, so the 0604 set above must survive the replacement exactly.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ConvTool, ReplacingThroughASymbolicLinkKeepsTheLink) {
  write_file("target.txt", "old");
  fs::create_symlink(path("target.txt"), path("link.txt"));
  write_file("in.txt", kPrivetWin);
  EXPECT_EQ(run({"win-koi", path("in.txt"), path("link.txt")}), 0) << stderr_;
  // The link must still be a symbolic link after the run and the new text must be in the file it
  // points to, so the replacement went to the target rather than to the link's own name.
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read_file("target.txt"), kPrivetKoi);
}

// One usage error: a label for the trace, the arguments and a piece of text the message must
// contain.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
// A mode name holding an escape byte is expected in the message in the $'...' quoting form rather
// than as the raw byte; the line modes need both names and refuse '-' for either.
const UsageCase kUsageCases[] = {
    {"no arguments", {}, "no mode given"},
    {"unknown mode", {"koi-utf8"}, "unknown mode 'koi-utf8'"},
    {"unknown mode with a control character", {"a\x1B[2Jb"}, "unknown mode 'a'$'\\033''[2Jb'"},
    {"unknown option", {"-x", "win-koi"}, "unknown option '-x'"},
    {"unknown long option", {"win-koi", "--fast"}, "unknown option '--fast'"},
    {"too many arguments", {"win-koi", "a", "b", "c"}, "too many arguments"},
    {"a line mode without names", {"encode"}, "mode 'encode' needs INPUT and OUTPUT"},
    {"a line mode with one name", {"decode", "in.txt"}, "mode 'decode' needs INPUT and OUTPUT"},
    {"a line mode from standard input", {"encode", "-", "out.txt"}, "takes no standard input or output ('-')"},
    {"a line mode to standard output", {"decode", "in.txt", "-"}, "takes no standard input or output ('-')"},
};

TEST_F(ConvTool, UsageErrors) {
  for (const UsageCase& c : kUsageCases) {
    SCOPED_TRACE(c.name);
    // Every usage error exits with status 2, apart from the status 1 of a failed conversion, names
    // the problem, points at --help and prints nothing to standard output.
    EXPECT_EQ(run(c.args), 2);
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("--help"), std::string::npos) << stderr_;
    EXPECT_EQ(stdout_, "");
  }
}

TEST_F(ConvTool, HelpAndVersion) {
  EXPECT_EQ(run({"--help"}), 0);
  for (const char* mode : {"win-koi", "koi-win", "norm-utf8", "utf8-norm", "encode", "decode", "MODE [INPUT [OUTPUT]]",
                           "encode|decode INPUT OUTPUT"})
    EXPECT_NE(stdout_.find(mode), std::string::npos) << mode;
  EXPECT_EQ(run({"win-koi", "--version"}), 0);
  // --version given after a mode still succeeds; rfind with position 0 can only match at the
  // start, so this checks the output begins with the program name and a space.
  EXPECT_EQ(stdout_.rfind("kestrelon-conv ", 0), 0u) << stdout_;
  EXPECT_EQ(stderr_, "");
}

// One wording per failure, whatever the mode: the whole-text modes say what the line modes say.
TEST_F(ConvTool, FileErrorsNameTheFileTheReasonAndWhatBecameOfTheOutput) {
  write_file("in.txt", kPrivetWin);
  fs::create_directory(path("folder"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Names are shown quoted, and a name holding a newline is expected in the same $'...' form as in
  // the usage errors, joined to the quoted parts around it.
  const Case cases[] = {
      {"missing input",
       {"win-koi", path("missing.txt"), path("out.txt")},
       "cannot open " + quoted("missing.txt") + ": No such file or directory"},
      {"a folder as input",
       {"win-koi", dir_.path().string()},
       "cannot open '" + dir_.path().string() + "': Is a directory"},
      {"output in a missing folder",
       {"win-koi", path("in.txt"), path("no/such/out.txt")},
       "cannot create " + quoted("no/such/out.txt") + ": No such file or directory"},
      {"a folder as output",
       {"koi-win", path("in.txt"), path("folder")},
       "cannot create " + quoted("folder") + ": Is a directory"},
      {"a full device",
       {"norm-utf8", path("in.txt"), "/dev/full"},
       "cannot write '/dev/full': No space left on device"},
      {"a name with a newline",
       {"win-koi", path("a\nb")},
       "cannot open '" + path("a") + "'$'\\n''b': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // /dev/full can be opened but fails every write with ENOSPC, so its case fails at the write
    // rather than at creation.
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(stderr_, "kestrelon-conv: " + c.message + "\n");
    // No case may leave out.txt behind, and the leftovers check shows that no temporary file from
    // a failed creation stayed either.
    EXPECT_FALSE(fs::exists(path("out.txt")));
    EXPECT_EQ(leftovers({"in.txt", "folder"}), std::vector<std::string>{});
  }
}

TEST_F(ConvTool, ANamedDeviceIsWrittenInPlaceNotReplaced) {
  write_file("in.txt", kPrivetUtf8);
  for (const char* mode : {"win-koi", "utf8-norm"}) {
    SCOPED_TRACE(mode);
    // For a device named as output the tool must write it in place: after each run /dev/null must
    // still be a character device, not a regular file renamed over it.
    EXPECT_EQ(run({mode, path("in.txt"), "/dev/null"}), 0) << stderr_;
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
  }
  struct stat st;
  // /dev/full, the output of a failing case in the test above, is checked the same way.
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
}

TEST_F(ConvTool, WriteErrorsOnStandardOutput) {
  write_file("in.txt", kPrivetWin);
  {
    SCOPED_TRACE("full device");
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    std::ostringstream err;
    // The input is named and the output descriptor is /dev/full, so the message names standard
    // output instead of a file.
    EXPECT_EQ(cli::run({"norm-utf8", path("in.txt")}, 0, full, err), 1);
    EXPECT_EQ(err.str(), "kestrelon-conv: cannot write standard output: No space left on device\n");
    ::close(full);
  }
  {
    SCOPED_TRACE("pipe without a reader: quiet, as cat");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::ostringstream err;
    // With the only read end closed, every write to the pipe fails; the tool is expected to return
    // 128 + SIGPIPE, the status a shell reports for a process ended by that signal, and to say
    // nothing.
    EXPECT_EQ(cli::run({"norm-utf8", path("in.txt")}, 0, fds[1], err), 128 + SIGPIPE);
    EXPECT_EQ(err.str(), "");
    ::close(fds[1]);
  }
  {
    // Input and output are both pipes: the input can be read only once and the output cannot be
    // cut back after a refusal, so the text must be held in a temporary file under TMPDIR until
    // checked, and a TMPDIR naming a missing folder makes the run fail with that reason.
    SCOPED_TRACE("a piped text held until it is checked, and TMPDIR missing");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\xD0\x9F\n", 3), 3);
    ::close(fds[1]);
    int out[2];  // a pipe, as a file at its end would take the text as it comes
    ASSERT_EQ(::pipe(out), 0);
    ::setenv("TMPDIR", path("missing").c_str(), 1);
    std::ostringstream err;
    const int status = cli::run({"utf8-norm"}, fds[0], out[1], err);
    ::unsetenv("TMPDIR");
    ::close(fds[0]);
    ::close(out[0]);
    ::close(out[1]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "kestrelon-conv: cannot hold the text for standard output in TMPDIR (" + quoted("missing") +
                             "): No such file or directory\n");
  }
  {
    SCOPED_TRACE("a file at its end takes the text as it comes and is cut back at a refusal: no TMPDIR needed");
    write_file("utf8.txt", "\xD0\x9F\n");
    write_file("bad.txt", "\xD0\x9F\n\xFF");
    ::setenv("TMPDIR", path("missing").c_str(), 1);
    const int out = ::open(path("out.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::ostringstream err;
    // Both runs write through one descriptor to out.bin: the good run's text goes in first, then
    // the refused run's text is cut back, so only the first run's bytes remain.
    const int good = cli::run({"utf8-norm", path("utf8.txt")}, 0, out, err);
    const int bad = cli::run({"utf8-norm", path("bad.txt")}, 0, out, err);
    ::unsetenv("TMPDIR");
    ::close(out);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(read_file("out.bin"), "\xCF\n");  // nothing of the refused one
    EXPECT_EQ(err.str().find("TMPDIR"), std::string::npos) << err.str();
  }
  {
    SCOPED_TRACE("a file into a pipe is checked on a first read and converted on a second: no TMPDIR needed");
    int out[2];
    // The pipe is non-blocking so the read below returns at once, giving -1 if nothing was
    // written, instead of waiting; the clamp to 0 then turns that into an empty string.
    ASSERT_EQ(::pipe2(out, O_NONBLOCK), 0);
    ::setenv("TMPDIR", path("missing").c_str(), 1);
    std::ostringstream err;
    const int good = cli::run({"utf8-norm", path("utf8.txt")}, 0, out[1], err);
    // bad.txt is a named file, so it can be checked in a first pass and converted in a second, and
    // its refusal comes before anything reaches the pipe.
    const int bad = cli::run({"utf8-norm", path("bad.txt")}, 0, out[1], err);
    ::unsetenv("TMPDIR");
    char got[16];
    const ssize_t n = ::read(out[0], got, sizeof got);
    ::close(out[0]);
    ::close(out[1]);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "\xCF\n");
    EXPECT_EQ(err.str().find("TMPDIR"), std::string::npos) << err.str();
  }
}

// FIFOs wait for their other end, as with cat, whichever side comes late.
TEST_F(ConvTool, FifosWaitForTheirOtherEnd) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  write_file("in.txt", kPrivetWin);
  // The sleep gives the tool time to reach its open of the FIFO first, so the run tests the
  // waiting reader rather than a writer already present.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int fd = ::open(path("fifo").c_str(), O_WRONLY);
    EXPECT_EQ(::write(fd, kPrivetWin.data(), kPrivetWin.size()), static_cast<ssize_t>(kPrivetWin.size()));
    ::close(fd);
  });
  EXPECT_EQ(run({"win-koi", path("fifo"), path("out.txt")}), 0) << stderr_;
  writer.join();
  EXPECT_EQ(read_file("out.txt"), kPrivetKoi);

  // The reader gets the text, or nothing at all from an input that is refused in the end.
  for (const char* mode : {"norm-utf8", "utf8-norm"}) {
    SCOPED_TRACE(mode);
    // drained starts as "not read" so that a reader that never got through ReadBytes cannot pass
    // for the empty result expected after a refusal.
    std::string drained = "not read";
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      drained = ReadBytes(path("fifo"));
    });
    // in.txt holds kPrivetWin, which utf8-norm is expected to refuse and norm-utf8 to convert into
    // kPrivetUtf8; without a writer opening the FIFO, the reader's open would never return and
    // join would hang.
    const bool refused = std::string(mode) == "utf8-norm";
    EXPECT_EQ(run({mode, path("in.txt"), path("fifo")}), refused ? 1 : 0) << stderr_;
    reader.join();
    EXPECT_EQ(drained, refused ? "" : kPrivetUtf8);
  }
}

// ---- the real program -------------------------------------------------------------------------------------------

const std::string kProgram = KESTRELON_CONV_PROGRAM;

TEST_F(ConvTool, TheProgramRunsAsAFilter) {
  write_file("in.txt", kPrivetWin);
  // The first program's output is piped into the second, so the round trip through UTF-8 must give
  // back the input bytes; the single quotes keep the shell from splitting the path.
  const testsupport::ShellResult piped =
      testsupport::Shell(kProgram + " norm-utf8 < '" + path("in.txt") + "' | " + kProgram + " utf8-norm");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, kPrivetWin);

  EXPECT_EQ(testsupport::Run({kProgram, "--version"}).exit_code, 0);
  EXPECT_EQ(testsupport::Run({kProgram, "bogus"}).exit_code, 2);
  // printf turns \303 into one byte, which after 'A' starts a sequence that the next 'A' does not
  // continue, so the error is at offset 1; 2>&1 brings the message into out.
  EXPECT_EQ(testsupport::Shell("printf 'A\\303AB' | " + kProgram + " utf8-norm 2>&1").out,
            "kestrelon-conv: cannot convert standard input: not valid UTF-8 (malformed or cut-off sequence at byte "
            "offset 1)\n");
}

// A name that stands for an open descriptor is written through it, never replaced: what the file held stays.
TEST_F(ConvTool, TheProgramWritesThroughADescriptorsName) {
  write_file("in.txt", kPrivetWin);
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    write_file("log", "LOG\n");
    // Each name refers to descriptor 1, which the shell opens on log with >>, so text written
    // through it lands after the MORE line echo wrote first.
    const std::string command =
        "{ echo MORE; " + kProgram + " win-koi '" + path("in.txt") + "' " + name + "; } >> '" + path("log") + "'";
    EXPECT_EQ(testsupport::Shell(command).status, 0);
    EXPECT_EQ(read_file("log"), "LOG\nMORE\n" + kPrivetKoi);
    write_file("log", "LOG\n");
    // The refused run must add nothing to log; its message goes to /dev/null.
    EXPECT_EQ(testsupport::Shell("{ " + kProgram + " utf8-norm '" + path("in.txt") + "' " + name + "; } >> '" +
                                 path("log") + "' 2>/dev/null")
                  .status,
              1);
    EXPECT_EQ(read_file("log"), "LOG\n");
  }
  EXPECT_EQ(leftovers({"in.txt", "log"}), std::vector<std::string>{});
}

// An input whose converted text goes, through a descriptor, to the end of the input itself: the input is read to
// its end first, as it was, instead of growing as fast as it is read.
TEST_F(ConvTool, TheProgramAppendingToItsOwnInputReadsItOnce) {
  const std::string text = testsupport::RussianText(300'000);
  write_file("f.txt", text);
  for (const char* mode : {"win-koi", "utf8-norm"}) {
    SCOPED_TRACE(mode);
    write_file("f.txt", std::string(mode) == "win-koi" ? text : conv::Norm_Utf8Convert(text));
    const std::string before = read_file("f.txt");
    // /dev/stdout here appends to f.txt itself; timeout 20 ends a run that kept reading what it
    // had just appended, so such a run fails instead of hanging.
    const testsupport::ShellResult r = testsupport::Shell("timeout 20 " + kProgram + " " + mode + " '" + path("f.txt") +
                                                          "' /dev/stdout >> '" + path("f.txt") + "'");
    EXPECT_EQ(r.status, 0);
    // For utf8-norm the file holds the UTF-8 form of text, so what is appended after the old
    // contents is text itself.
    EXPECT_TRUE(read_file("f.txt") == before + (std::string(mode) == "win-koi" ? conv::Win_KoiConvert(text) : text));
  }
}

TEST_F(ConvTool, TheProgramReportsAReaderThatGoesAway) {
  write_file("big.txt", testsupport::RussianText(4'000'000));
  // head exits after one byte, so the tool's later writes find no reader; the braces let echo $?
  // record the tool's own status rather than the pipeline's, and its messages go to err.txt.
  testsupport::Shell("{ " + kProgram + " norm-utf8 '" + path("big.txt") + "' 2>'" + path("err.txt") + "'; echo $? >'" +
                     path("status.txt") + "'; } | head -c 1 >/dev/null");
  // Ended by SIGPIPE, as cat is, and quietly.
  EXPECT_EQ(read_file("status.txt"), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(read_file("err.txt"), "");
}

}  // namespace
