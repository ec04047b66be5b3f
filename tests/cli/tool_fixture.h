// SPDX-License-Identifier: MIT
#pragma once
// A fixture for runs of kestrelon-conv in-process through cli::run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/conv_tool.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// glibc iconv as the oracle: `text` converted from `from` to `to`, or nothing when it refuses any of it.
inline std::optional<std::string> Iconv(const std::string& from, const std::string& to, const std::string& text) {
  const iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(4 * text.size() + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to_ptr = out.data();
  std::size_t out_left = out.size();
  const bool ok = iconv(cd, &in, &in_left, &to_ptr, &out_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &to_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// A fresh folder per test, and files standing for standard input and output.
class ToolTest : public testing::Test {
 protected:
  // As in the program, a closed pipe is a write error to report, not the end of the process.
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }

  std::string path(const std::string& name) const { return dir_ / name; }
  std::string quoted(const std::string& name) const {
    std::string q = "'";
    q += path(name);
    return q += '\'';
  }
  void write_file(const std::string& name, const std::string& bytes) const {
    testsupport::WriteBytes(path(name), bytes);
  }
  std::string read_file(const std::string& name) const { return ReadBytes(path(name)); }

  // Runs the tool with `stdin_bytes` on a file standing for standard input, and keeps what it wrote.
  int run(const std::vector<std::string>& args, const std::string& stdin_bytes = "") {
    write_file("stdin.bin", stdin_bytes);
    const int in = ::open(path("stdin.bin").c_str(), O_RDONLY);
    const int out = ::open(path("stdout.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::ostringstream err;
    const int status = cli::run(args, in, out, err);
    ::close(in);
    ::close(out);
    stdout_ = read_file("stdout.bin");
    stderr_ = err.str();
    return status;
  }

  // Names in the folder besides the standard streams and `expected`: no temporary file may stay behind.
  std::vector<std::string> leftovers(std::vector<std::string> expected) const {
    expected.push_back("stdin.bin");
    expected.push_back("stdout.bin");
    return dir_.Leftovers(expected);
  }

  testsupport::TempDir dir_;
  std::string stdout_, stderr_;
};

}  // namespace testsupport
