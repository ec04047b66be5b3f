#include "cli/conv_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conv/utf8_bridge.h"
#include "tests/cli/shell.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrivetWin = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
const std::string kPrivetKoi = "\xF0\xD2\xC9\xD7\xC5\xD4\r\n";
const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";

// A fresh folder per test, and descriptors standing for standard input and output.
class ConvTool : public testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/kestrelon-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    stdout_path_ = dir_ / "stdout.bin";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) const { return read_path(path(name)); }
  static std::string read_path(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Runs the tool with `stdin_bytes` on a file standing for standard input, and keeps what it wrote.
  int run(const std::vector<std::string>& args, const std::string& stdin_bytes = "") {
    write_file("stdin.bin", stdin_bytes);
    const int in = open(path("stdin.bin").c_str(), O_RDONLY);
    const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::ostringstream err;
    const int status = cli::run(args, in, out, err);
    close(in);
    close(out);
    stdout_ = read_path(stdout_path_);
    stderr_ = err.str();
    return status;
  }

  // Files left in the folder besides the ones a test made: no temporary may stay behind.
  std::vector<std::string> leftovers(const std::vector<std::string>& expected) const {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "stdin.bin" && name != "stdout.bin" && std::find(expected.begin(), expected.end(), name) == expected.end())
        extra.push_back(name);
    }
    return extra;
  }

  fs::path dir_, stdout_path_;
  std::string stdout_, stderr_;
};

struct ModeCase {
  const char* mode;
  std::string in, out;
};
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

TEST_F(ConvTool, StandardInputFromAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], kPrivetUtf8.data(), kPrivetUtf8.size()), static_cast<ssize_t>(kPrivetUtf8.size()));
  close(fds[1]);
  const int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::ostringstream err;
  EXPECT_EQ(cli::run({"utf8-norm"}, fds[0], out, err), 0) << err.str();
  close(fds[0]);
  close(out);
  EXPECT_EQ(read_path(stdout_path_), kPrivetWin);
}

TEST_F(ConvTool, RefusedInputLeavesAnExistingOutputUntouched) {
  write_file("in.txt", kPrivetUtf8 + std::string("A\xC3" "AB"));
  write_file("out.txt", "keep me");
  chmod(path("out.txt").c_str(), 0640);
  EXPECT_EQ(run({"utf8-norm", path("in.txt"), path("out.txt")}), 1);
  EXPECT_EQ(read_file("out.txt"), "keep me");
  std::string quoted_name = "'";
  quoted_name.append(path("in.txt")).append("'");
  EXPECT_NE(stderr_.find(quoted_name), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("not valid UTF-8"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("byte offset " + std::to_string(kPrivetUtf8.size() + 1)), std::string::npos) << stderr_;
  EXPECT_EQ(leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
}

TEST_F(ConvTool, RefusedInputWritesNothingToStandardOutput) {
  EXPECT_EQ(run({"utf8-norm"}, kPrivetUtf8 + "\xD0"), 1);
  EXPECT_EQ(stdout_, "");
  EXPECT_NE(stderr_.find("standard input"), std::string::npos) << stderr_;
  EXPECT_NE(stderr_.find("byte offset " + std::to_string(kPrivetUtf8.size())), std::string::npos) << stderr_;
}

TEST_F(ConvTool, ARefusalFarIntoALargeInputIsFoundAfterMuchWasConverted) {
  std::string big;
  while (big.size() < 3'000'000) big += kPrivetUtf8;
  write_file("in.txt", big + "\xE2\x82");
  EXPECT_EQ(run({"utf8-norm", path("in.txt"), path("out.txt")}), 1);
  EXPECT_FALSE(fs::exists(path("out.txt")));
  EXPECT_NE(stderr_.find("byte offset " + std::to_string(big.size())), std::string::npos) << stderr_;
  EXPECT_EQ(leftovers({"in.txt"}), std::vector<std::string>{});
}

TEST_F(ConvTool, LargeInputsGiveTheWholeTextConversion) {
  // Longer than one piece of the tool's loop, with sequences cut by the piece boundaries.
  std::mt19937 rng(1);
  std::string norm(2'500'000, '\0');
  for (char& c : norm) c = static_cast<char>(rng() % 4 == 0 ? ' ' : 0xC0 + rng() % 0x40);
  write_file("norm.txt", norm);
  ASSERT_EQ(run({"norm-utf8", path("norm.txt"), path("utf8.txt")}), 0) << stderr_;
  const std::string utf8 = read_file("utf8.txt");
  EXPECT_EQ(utf8, conv::Norm_Utf8Convert(norm));
  ASSERT_EQ(run({"utf8-norm", path("utf8.txt")}), 0) << stderr_;
  EXPECT_EQ(stdout_, norm);
}

TEST_F(ConvTool, ReplacingAFileKeepsItsPermissionsAndMayBeTheInputItself) {
  write_file("text.txt", kPrivetWin);
  chmod(path("text.txt").c_str(), 0604);
  EXPECT_EQ(run({"win-koi", path("text.txt"), path("text.txt")}), 0) << stderr_;
  EXPECT_EQ(read_file("text.txt"), kPrivetKoi);
  struct stat st;
  ASSERT_EQ(stat(path("text.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(ConvTool, ReplacingThroughASymbolicLinkKeepsTheLink) {
  write_file("target.txt", "old");
  fs::create_symlink(path("target.txt"), path("link.txt"));
  write_file("in.txt", kPrivetWin);
  EXPECT_EQ(run({"win-koi", path("in.txt"), path("link.txt")}), 0) << stderr_;
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read_file("target.txt"), kPrivetKoi);
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};
const UsageCase kUsageCases[] = {
    {"no arguments", {}, "no mode given"},
    {"unknown mode", {"koi-utf8"}, "unknown mode 'koi-utf8'"},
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
  EXPECT_EQ(stdout_.rfind("kestrelon-conv ", 0), 0u) << stdout_;
  EXPECT_EQ(stderr_, "");
}

TEST_F(ConvTool, FileErrorsNameTheFileAndTheReason) {
  write_file("in.txt", kPrivetWin);
  EXPECT_EQ(run({"win-koi", path("missing.txt"), path("out.txt")}), 1);
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot read '" + path("missing.txt") + "': No such file or directory\n");
  EXPECT_FALSE(fs::exists(path("out.txt")));

  EXPECT_EQ(run({"win-koi", path("in.txt"), path("no/such/folder/out.txt")}), 1);
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot write '" + path("no/such/folder/out.txt") + "': No such file or directory\n");

  EXPECT_EQ(run({"win-koi", dir_.string()}), 1);
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot read '" + dir_.string() + "': Is a directory\n");

  fs::create_directory(path("folder"));
  EXPECT_EQ(run({"win-koi", path("in.txt"), path("folder")}), 1);
  EXPECT_NE(stderr_.find("cannot write '" + path("folder") + "'"), std::string::npos) << stderr_;
  EXPECT_EQ(leftovers({"in.txt", "folder"}), std::vector<std::string>{});
}

TEST_F(ConvTool, ANamedDeviceIsWrittenInPlaceNotReplaced) {
  write_file("in.txt", kPrivetUtf8);
  for (const char* mode : {"win-koi", "utf8-norm"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(run({mode, path("in.txt"), "/dev/null"}), 0) << stderr_;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
  }
  EXPECT_EQ(run({"norm-utf8", path("in.txt"), "/dev/full"}), 1);
  EXPECT_EQ(stderr_, "kestrelon-conv: cannot write '/dev/full': No space left on device\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full was replaced";
}

TEST_F(ConvTool, WriteErrorsOnStandardOutput) {
  write_file("in.txt", kPrivetWin);
  {
    SCOPED_TRACE("full device");
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    std::ostringstream err;
    EXPECT_EQ(cli::run({"norm-utf8", path("in.txt")}, 0, full, err), 1);
    EXPECT_EQ(err.str(), "kestrelon-conv: cannot write standard output: No space left on device\n");
    close(full);
  }
  {
    SCOPED_TRACE("pipe without a reader");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    std::ostringstream err;
    EXPECT_EQ(cli::run({"norm-utf8", path("in.txt")}, 0, fds[1], err), 1);
    EXPECT_EQ(err.str(), "kestrelon-conv: cannot write standard output: Broken pipe\n");
    close(fds[1]);
  }
}

// ---- the real program -------------------------------------------------------------------------------------------

using Outcome = clitest::ShellResult;
using clitest::shell;

TEST_F(ConvTool, TheProgramRunsAsAFilter) {
  const std::string program = KESTRELON_CONV_PROGRAM;
  write_file("in.txt", kPrivetWin);
  const Outcome piped = shell(program + " norm-utf8 < '" + path("in.txt") + "' | " + program + " utf8-norm");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, kPrivetWin);

  EXPECT_EQ(shell(program + " --version").status, 0);
  EXPECT_EQ(shell(program + " bogus 2>/dev/null").status, 2);
  EXPECT_EQ(shell("printf 'A\\303AB' | " + program + " utf8-norm 2>&1").out,
            "kestrelon-conv: cannot convert standard input: not valid UTF-8 (malformed or cut-off sequence at byte "
            "offset 1)\n");
  // A reader that goes away early: the tool reports the broken pipe instead of dying of it.
  std::string big;
  while (big.size() < 4'000'000) big += kPrivetWin;
  write_file("big.txt", big);
  const Outcome early = shell("{ " + program + " norm-utf8 '" + path("big.txt") + "' 2>'" + path("err.txt") +
                              "'; echo $? >'" + path("status.txt") + "'; } | head -c 1 >/dev/null");
  EXPECT_EQ(read_file("status.txt"), "1\n");
  EXPECT_EQ(read_file("err.txt"), "kestrelon-conv: cannot write standard output: Broken pipe\n");
}

}  // namespace
