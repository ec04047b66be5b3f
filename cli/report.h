// SPDX-License-Identifier: MIT
#pragma once
// Everything kestrelon-conv says: its name, its exit codes and every message, each failure in one wording
// whatever the mode. Messages go to standard error as "kestrelon-conv: ...", with file names quoted as GNU tools
// quote them, so that no control character of a name reaches the terminal raw.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "filerun/file_run.h"

namespace conv {
struct ConvertCounts;
}

namespace cli {

struct Options;
struct Stop;
struct UsageProblem;

inline constexpr std::string_view kProgram = "kestrelon-conv";
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written, or text was refused or left out
inline constexpr int kExitUsage = 2;
// The output was a pipe whose reader went away: nothing is said, and main ends the process by SIGPIPE, as the
// reader's shell expects of a writer (128 + 13 is what the status says in-process).
inline constexpr int kExitBrokenPipe = 128 + 13;

// A file name (UTF-8 bytes) in quotes a shell takes back as the same name, as GNU tools write it with
// --quoting-style=shell-escape-always: 'a b', "it's", 'a'$'\n''b', ''$'\377' for a byte that is no UTF-8.
std::string quoted(std::string_view name);

// The messages of one run over an input and an output, each given as a name or as "-" for standard input or
// output.
class Report {
 public:
  Report(std::ostream& err, std::string_view input, std::string_view output);

  // Tells what failed and gives kExitFailed. `lines` tells how many lines were read before a read failed, for
  // the line modes.
  int failure(const filerun::FileRunOutcome& outcome, bool lines) const;

  // Tells what a finished line run left out (lines refused as UTF-8, bytes after a Ctrl-Z, in a line or after
  // the text) and gives kExitFailed when it left out anything, else kExitDone.
  int losses(const filerun::FileRunSummary& summary) const;

  // The label of the progress line: "kestrelon-conv: encoding 'a.txt'" from _("encoding %s").
  std::string doing(std::string_view what) const;

  // The iconv form. What was dropped or substituted in the input; nothing when nothing was.
  void counts(const conv::ConvertCounts& counts, const Options& options) const;
  // Why the conversion stopped (a malformed or unmappable input) and what became of the output, of which
  // `written` bytes went out when it is a stream. Gives kExitFailed.
  int stopped(const Stop& stop, textfile::OutputFate fate, std::uint64_t written, const Options& options) const;
  // How to go past such a stop: -c, --subst=best-fit.
  static void stop_hint(std::ostream& err, const Stop& stop, const Options& options);

  // In place: a file left as it was, and why (binary, already in the target encoding, unchanged).
  void skipped(const Stop& stop, const Options& options) const;
  // With -v: a file converted.
  void converted() const;
  // A folder's entry that is not walked into or converted: `why` (marked with N_) says what it is.
  static void passed(std::ostream& err, std::string_view path, std::string_view why);
  // A folder that could not be read.
  static void cannot_list(std::ostream& err, std::string_view path, int error);
  // The summary line of a conversion in place.
  static void summary(std::ostream& err, std::uint64_t converted, std::uint64_t skipped, std::uint64_t failed);

  static int usage_error(std::ostream& err, std::string_view what);
  static int usage_error(std::ostream& err, const UsageProblem& problem);
  // Standard output could not take the help or the version.
  static int output_error(std::ostream& err, int error);
  static int out_of_memory(std::ostream& err);
  static int unexpected(std::ostream& err, std::string_view what);

 private:
  void say(const std::string& text) const;
  // What a failure left of the output: "; 'out.txt' was left as it was", or nothing.
  std::string fate_of_output(textfile::OutputFate fate, const std::string& old_copy = {}) const;

  std::ostream& err_;
  std::string in_;   // as shown: quoted, or "standard input"
  std::string out_;  // as shown: quoted, or "standard output"
  bool out_named_;
};

}  // namespace cli
