// SPDX-License-Identifier: MIT
// The fault campaign through the seam, as SQLite tests its I/O: for every operation a run makes (open, read,
// write, copy, close, fsync, rename, unlink, and the stat, truncate, chmod and access calls around them) and
// every way it can go wrong (EIO, ENOSPC, EINTR, a short count, a
// write of nothing), the N-th call of that operation goes wrong, for N = 1, 2, 3 ... until a run meets no such
// call. Every run must end in exactly one of two ways: the output byte-exact and success reported, or the failure
// reported, the old output as it was and no temporary file left. An interrupted or short call is never a failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/conv_tool.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "filerun/file_run.h"
#include "tests/support/fake_sys.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"
#ifdef KESTRELON_CAMPAIGN_WINDOW
#include "ui/commands.h"
#include "ui/file_commands.h"
#endif

using filerun::FileRun;
using filerun::FileRunMode;
using filerun::FileRunOutcome;
using textfile::TLineFile;

namespace {

using testsupport::Call;
using testsupport::Effect;
using testsupport::FakeSys;
using testsupport::TempDir;

const std::string kOld = "the old output, which a failed run must leave as it was";

// One run of a front end over in.txt: whether it said it succeeded, and what it said otherwise.
struct Said {
  bool ok;
  std::string words;
};

struct Scenario {
  const char* name;
  std::string input;
  std::string expected;     // what the output holds after a success
  bool existing;            // out.txt holds kOld before the run
  bool to_standard_output;  // the output is the descriptor standing for standard output, not out.txt
  std::function<Said(const TempDir&, int out_fd)> run;
};

Said Tool(const std::vector<std::string>& args, int out_fd) {
  std::ostringstream err;
  const int status = cli::run(args, -1, out_fd, err);
  return {status == 0, err.str()};
}

std::vector<Scenario> Scenarios() {
  // Enough text for several reads and writes of the window's 128-byte records and lines in pieces.
  const std::string text = testsupport::RussianText(1500, 9, {.mixed_line_ends = true, .blanks_around = true});
  const std::string utf8 = conv::Norm_Utf8Convert(text);
  std::string lines;  // what the line runs write: each line without CRs, trimmed, with CR LF
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, lf - at);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const auto high = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
    const auto first = std::find_if(line.begin(), line.end(), high);
    const auto last = std::find_if(line.rbegin(), line.rend(), high).base();
    lines += (first < last ? std::string(first, last) : std::string()) + "\r\n";
    at = lf + 1;
  }
  const std::string lines_utf8 = conv::Norm_Utf8Convert(lines);
  const auto in = [](const TempDir& d) { return d / "in.txt"; };
  const auto out = [](const TempDir& d) { return d / "out.txt"; };
  std::vector<Scenario> all = {
      {"win-koi over an existing file", text, conv::Win_KoiConvert(text), true, false,
       [=](const TempDir& d, int fd) {
         return Tool({"win-koi", in(d), out(d)}, fd);
       }},
      {"norm-utf8 into a new file", text, utf8, false, false,
       [=](const TempDir& d, int fd) {
         return Tool({"norm-utf8", in(d), out(d)}, fd);
       }},
      {"utf8-norm over an existing file", utf8, text, true, false,
       [=](const TempDir& d, int fd) {
         return Tool({"utf8-norm", in(d), out(d)}, fd);
       }},
      {"utf8-norm to standard output", utf8, text, false, true,
       [=](const TempDir& d, int fd) {
         return Tool({"utf8-norm", in(d)}, fd);
       }},
      {"encode over an existing file", text, lines_utf8, true, false,
       [=](const TempDir& d, int fd) {
         return Tool({"encode", in(d), out(d)}, fd);
       }},
      {"decode into a new file", utf8, lines, false, false,
       [=](const TempDir& d, int fd) {
         return Tool({"decode", in(d), out(d)}, fd);
       }},
      {"a run in pieces of 7 bytes", utf8, lines, true, false,
       [=](const TempDir& d, int) {
         const FileRunOutcome r = FileRun<128>(in(d), out(d), {.mode = FileRunMode::kDecode, .piece = 7});
         return Said{r.done(), r.done() ? "" : "failed"};
       }},
  };
#ifdef KESTRELON_CAMPAIGN_WINDOW
  for (const bool decode : {false, true}) {
    all.push_back(
        {decode ? "the window's decode run" : "the window's encode run", decode ? utf8 : text,
         decode ? lines : lines_utf8, true, false, [=](const TempDir& d, int) {
           TLineFile in_record, out_record;
           TStringPane window1, window2;
           const std::string i = in(d), o = out(d);
           const FileRunMode mode = decode ? FileRunMode::kDecode : FileRunMode::kEncode;
           commands::ShownLines shown;
           const FileRunOutcome r =
               commands::runFile(in_record, out_record, {i, i}, {o, o}, mode, window1, window2, &shown);
           const bool lossless = r.summary.refused_lines == 0 && r.summary.cut_lines == 0;
           return Said{r.done() && lossless, r.done() ? "" : commands::fileRunMessage(mode, r, i, o, "reason", shown)};
         }});
  }
#endif
  return all;
}

struct Fault {
  Call call;
  Effect effect;
  int error;
  const char* name;
};

const Fault kFaults[] = {
    {Call::kOpenRead, Effect::kError, EIO, "EIO"},
    {Call::kOpenRead, Effect::kError, EINTR, "EINTR"},
    {Call::kCreate, Effect::kError, EIO, "EIO"},
    {Call::kCreate, Effect::kError, ENOSPC, "ENOSPC"},
    {Call::kCreate, Effect::kError, EINTR, "EINTR"},
    {Call::kRead, Effect::kError, EIO, "EIO"},
    {Call::kRead, Effect::kError, EINTR, "EINTR"},
    {Call::kRead, Effect::kShort, 0, "a short read"},
    {Call::kWrite, Effect::kError, EIO, "EIO"},
    {Call::kWrite, Effect::kError, ENOSPC, "ENOSPC"},
    {Call::kWrite, Effect::kError, EINTR, "EINTR"},
    {Call::kWrite, Effect::kShort, 0, "a short write"},
    {Call::kWrite, Effect::kZero, 0, "a write of nothing"},
    {Call::kCopy, Effect::kError, EIO, "EIO"},
    {Call::kCopy, Effect::kError, EINTR, "EINTR"},
    {Call::kCopy, Effect::kShort, 0, "a short copy"},
    {Call::kClose, Effect::kError, EIO, "EIO"},
    {Call::kClose, Effect::kError, EINTR, "EINTR"},
    {Call::kSync, Effect::kError, EIO, "EIO"},
    {Call::kSync, Effect::kError, EINTR, "EINTR"},
    {Call::kRename, Effect::kError, EIO, "EIO"},
    {Call::kRename, Effect::kError, EINTR, "EINTR"},
    {Call::kUnlink, Effect::kError, EIO, "EIO"},
    {Call::kUnlink, Effect::kError, EINTR, "EINTR"},
    {Call::kKind, Effect::kError, EIO, "EIO"},
    {Call::kTruncate, Effect::kError, EIO, "EIO"},
    {Call::kChmod, Effect::kError, EPERM, "EPERM"},
    {Call::kAccess, Effect::kError, EACCES, "EACCES"},
};

TEST(SeamCampaign, EveryRunSucceedsExactlyOrFailsCleanly) {
  std::size_t runs = 0, failures = 0;
  for (const Scenario& s : Scenarios()) {
    for (const Fault& f : kFaults) {
      const bool harmless = f.error == EINTR || f.effect == Effect::kShort;
      for (int n = 1; n < 10'000; ++n) {
        SCOPED_TRACE(std::string(s.name) + ": call " + std::to_string(n) + " of " + testsupport::CallName(f.call) +
                     " gives " + f.name);
        TempDir dir;
        testsupport::WriteBytes(dir / "in.txt", s.input);
        if (s.existing) testsupport::WriteBytes(dir / "out.txt", kOld);
        const int stdout_fd = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Said said;
        bool fired;
        {
          FakeSys sys;
          if (f.effect == Effect::kError) {
            sys.Fail(f.call, n, f.error);
          } else {
            sys.Cut(f.call, n, f.effect);
          }
          said = s.run(dir, stdout_fd);
          fired = sys.fired();
        }
        ::close(stdout_fd);
        ++runs;
        const std::string output = testsupport::ReadBytes(s.to_standard_output ? dir / "stdout" : dir / "out.txt");
        if (harmless || !fired) {
          EXPECT_TRUE(said.ok) << said.words;
        }
        if (said.ok) {
          EXPECT_TRUE(output == s.expected) << output.size() << " bytes";
        } else {
          ++failures;
          EXPECT_FALSE(said.words.empty());
          if (s.to_standard_output) {
            // What went out before the failure is the start of the right text, never anything else (a text
            // checked on a first read may fail on its second).
            EXPECT_TRUE(s.expected.starts_with(output)) << output.size() << " bytes";
          } else if (s.existing) {
            EXPECT_EQ(output, kOld);
          } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
          }
        }
        EXPECT_EQ(dir.Leftovers({"in.txt", "out.txt", "stdout"}), std::vector<std::string>{});
        if (!fired || HasFailure()) break;
      }
      if (HasFailure()) return;
    }
  }
  std::printf("seam campaign: %zu runs, %zu of them failed cleanly\n", runs, failures);
}

}  // namespace
