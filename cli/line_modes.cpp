#include "cli/line_modes.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "cli/conv_tool.h"
#include "cli/progress.h"
#include "textfile/files.h"

namespace cli {
namespace {

// The record size of the tool's runs: large enough that the system calls cost little. The output does not
// depend on it.
constexpr std::size_t kRecord = std::size_t{64} << 10;

std::string quoted(std::string_view name) {
  std::string text(1, '\'');
  text.append(name).push_back('\'');
  return text;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Every message of the line modes. A failed run leaves a named output file as it was (it was written under
// another name); a device or FIFO was written as the run went, so nothing is said of it.
class Report {
 public:
  Report(const LineRunRequest& r, FileKind output_before)
      : err_(r.err), in_(quoted(r.input)), out_(quoted(r.output)), output_before_(output_before) {}

  int failure(const FileRunOutcome& o) const {
    const char* reason = std::strerror(o.error);
    if (o.status == FileRunStatus::kSameFile) {
      say(in_ + " and " + out_ + " are the same file; it was left unchanged");
      return kExitFailed;
    }
    const bool input = o.status == FileRunStatus::kInputFailed;
    const std::string& name = input ? in_ : out_;
    switch (o.step) {
      case FileRunStep::kOpen:
        say("cannot open " + name + ": " + reason);
        break;
      case FileRunStep::kCreate:
        say("cannot create " + name + ": " + reason);
        break;
      case FileRunStep::kRead:
        say("cannot read " + name + " after " + plural(o.summary.lines, "line", "lines") + ": " + reason +
            output_fate());
        break;
      case FileRunStep::kWrite:
        say("cannot write " + name + ": " + reason + output_fate());
        break;
      case FileRunStep::kClose:
        say("cannot close " + name + ": " + reason + output_fate());
        break;
      case FileRunStep::kReplace:
        say("cannot put the output in place of " + name + ": " + reason + output_fate());
        break;
      case FileRunStep::kNone:
        say("cannot convert " + in_ + ": " + reason);
        break;
    }
    return kExitFailed;
  }

  // What a finished run left out; the output holds everything else.
  int losses(const FileRunSummary& s) const {
    int status = kExitDone;
    if (s.refused_lines > 0) {
      if (s.refused_lines == 1) {
        say("line " + std::to_string(s.first_refused) + " of " + in_ + " is not valid UTF-8; it was written to " +
            out_ + " as an empty line");
      } else {
        say(std::to_string(s.refused_lines) + " lines of " + in_ + " are not valid UTF-8, the first is line " +
            std::to_string(s.first_refused) + "; they were written to " + out_ + " as empty lines");
      }
      status = kExitFailed;
    }
    if (s.ctrl_z_ended && s.bytes_after_ctrl_z > 0) {
      say("a Ctrl-Z ended the text of " + in_ + "; " + (s.after_ctrl_z_exact ? "the " : "at least ") +
          plural(s.bytes_after_ctrl_z, "byte", "bytes") + " after it " +
          (s.bytes_after_ctrl_z == 1 && s.after_ctrl_z_exact ? "was" : "were") + " not converted");
      status = kExitFailed;
    }
    return status;
  }

 private:
  void say(const std::string& text) const { err_ << kProgram << ": " << text << '\n'; }

  std::string output_fate() const {
    switch (output_before_) {
      case FileKind::kRegular:
        return "; " + out_ + " was left as it was";
      case FileKind::kMissing:
        return "; " + out_ + " was not created";
      case FileKind::kDirectory:
      case FileKind::kOther:
        break;
    }
    return "";
  }

  std::ostream& err_;
  std::string in_;
  std::string out_;
  FileKind output_before_;
};

}  // namespace

int run_lines(const LineRunRequest& request) {
  const Report report(request, FileKindOf(request.output));
  const char* doing = request.mode == FileRunMode::kEncode ? ": encoding " : ": decoding ";
  ProgressLine progress(request.err, std::string(kProgram) + doing + quoted(request.input));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::uint64_t last_bytes = UINT64_MAX;
  const auto show_progress = [&](const FileRunLine& line) {
    // The count moves once per block read, so the clock is asked about as often.
    if (!request.show_progress || line.bytes_read == last_bytes) return;
    last_bytes = line.bytes_read;
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    progress.update(line.bytes_read, line.input_size, elapsed.count());
  };
  const FileRunOutcome outcome =
      FileRun<kRecord>(request.input, request.output, request.mode, FileRunOutput::kReplaceAtEnd, show_progress);
  progress.finish();
  if (!outcome.done()) return report.failure(outcome);
  return report.losses(outcome.summary);
}

}  // namespace cli
