// SPDX-License-Identifier: MIT
// The tool's words: file names quoted as GNU ls quotes them (the real ls is the oracle), and each failure in the
// same words whatever the mode.

#include "cli/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/conv_tool.h"
#include "tests/support/fake_sys.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Names with every kind of trouble: quotes, shell characters, control bytes at either end, bytes that are no
// UTF-8, C1 controls, characters that print and some that do not.
const std::vector<std::string> kNames = {
    "plain",
    "with blank",
    "it's",
    "it's $x",
    "a\"b",
    "x!y",
    "it's!",
    "a`b'",
    "'",
    "$HOME",
    "\\back",
    "a\nb",
    "\nab",
    "ab\n",
    "\x1B[31mred",
    "tab\there",
    "\r\v\f\a\b",
    "a\x01"
    "b",
    "\x7F",
    "bad\xFF"
    "byte",
    "\xD0",
    "\xE2\x82",
    "\xC2\x85x",
    "\xED\xA0\x80sur",
    "\xF4\x90\x80\x80",
    "\xF0\x9F\x98\x80"
    "emoji",
    "\xE2\x80\xA8ls",
    "\xC2\xA0nbsp",
    "Привет мир",
    "a'b\nc",
};

TEST(Quoted, QuotesAsGnuLsDoes) {
  testsupport::TempDir dir;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(cli::quoted(name));
    testsupport::WriteBytes(dir / name, "");
    const testsupport::ShellResult ls = testsupport::Shell(
        "cd '" + dir.path().string() + "' && LC_ALL=C.UTF-8 ls -1 --quoting-style=shell-escape-always");
    ASSERT_EQ(ls.status, 0);
    EXPECT_EQ(cli::quoted(name) + "\n", ls.out);
    std::filesystem::remove(dir / name);
  }
  EXPECT_EQ(cli::quoted(""), "''");
}

// One failure, one wording: the whole-text and the line modes say the same.
TEST(Report, EachFailureInTheSameWordsInEveryMode) {
  testsupport::TempDir dir;
  const std::string in = dir / "in.txt", out = dir / "out.txt", fresh = dir / "new.txt";
  struct Case {
    const char* name;
    testsupport::Call call;
    int error;
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"a failed write, an existing output", testsupport::Call::kWrite, ENOSPC, out,
       "cannot write '" + out + "': No space left on device; '" + out + "' was left as it was"},
      {"a failed write, a new output", testsupport::Call::kWrite, EIO, fresh,
       "cannot write '" + fresh + "': Input/output error; '" + fresh + "' was not created"},
      {"a failed sync", testsupport::Call::kSync, EIO, out,
       "cannot write '" + out + "' to the disk: Input/output error; '" + out + "' was left as it was"},
      {"a failed rename", testsupport::Call::kRename, EIO, out,
       "cannot put the output in place of '" + out + "': Input/output error; '" + out + "' was left as it was"},
      {"a failed read", testsupport::Call::kRead, EIO, out,
       "cannot read '" + in + "'{lines}: Input/output error; '" + out + "' was left as it was"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"win-koi", "norm-utf8", "utf8-norm", "encode", "decode"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      testsupport::WriteBytes(in, "line\r\n");
      testsupport::WriteBytes(out, "old");
      std::ostringstream err;
      int status;
      {
        testsupport::FakeSys sys;
        sys.Fail(c.call, 1, c.error);
        status = cli::run({mode, in, c.output}, -1, -1, err);
      }
      std::string message = c.message;
      const bool lines = std::string(mode) == "encode" || std::string(mode) == "decode";
      if (const std::size_t at = message.find("{lines}"); at != std::string::npos)
        message.replace(at, 7, lines ? " after 0 lines" : "");
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err.str(), "kestrelon-conv: " + message + "\n");
      EXPECT_EQ(testsupport::ReadBytes(out), "old");
      EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt"}), std::vector<std::string>{});
    }
  }
}

}  // namespace
