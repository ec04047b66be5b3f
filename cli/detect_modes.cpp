#include "cli/detect_modes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "cli/report.h"
#include "conv/utf8_bridge.h"
#include "detect/repair.h"
#include "detect/standard.h"
#include "textfile/sys.h"

namespace cli {

namespace {

// The whole of `name` ("-": the descriptor `in_fd`), or the failure as the tool's reports take it.
FileRunOutcome read_all(const std::string& name, int in_fd, std::string& bytes) {
  FileRunOutcome outcome;
  int fd = in_fd;
  if (name != "-") {
    struct stat st;
    fd = SysOpenForReading(name.c_str(), nullptr, true, &st);
    if (fd < 0) {
      outcome.status = FileRunStatus::kInputFailed;
      outcome.step = FileRunStep::kOpen;
      outcome.error = errno;
      return outcome;
    }
    if (S_ISDIR(st.st_mode)) {
      SysClose(fd);
      outcome.status = FileRunStatus::kInputFailed;
      outcome.step = FileRunStep::kRead;
      outcome.error = EISDIR;
      return outcome;
    }
  }
  bytes.clear();
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = SysReadSome(fd, block, sizeof block);
    if (got < 0) {
      outcome.status = FileRunStatus::kInputFailed;
      outcome.step = FileRunStep::kRead;
      outcome.error = errno;
      break;
    }
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  if (fd != in_fd) SysClose(fd);
  return outcome;
}

bool needs_quotes(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return conv::Utf8_FirstFault(name).has_value();
}

std::string shown(std::string_view name) { return needs_quotes(name) ? Quoted(name) : std::string(name); }

std::string reading(const detect::Candidate& c) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.1f%%", c.confidence * 100);
  return std::string(detect::standard_detector().name(c)) + " " + std::string(detect::language_name(c.language)) + " " +
         percent;
}

}  // namespace

int run_detect(std::span<const std::string> files, bool all, int in_fd, std::ostream& out, std::ostream& err) {
  int status = kExitDone;
  std::string bytes;
  for (const std::string& name : files) {
    const FileRunOutcome outcome = read_all(name, in_fd, bytes);
    if (!outcome.done()) {
      status = Report(err, name, "-").Failure(outcome, false);
      continue;
    }
    const detect::Detection d = detect::standard_detector().detect(bytes);
    out << (name == "-" ? std::string("-") : shown(name)) << ": ";
    if (!d.text || d.ranked.empty()) {
      out << "binary\n";
      continue;
    }
    const detect::Candidate& best = d.ranked.front();
    out << (best.form == detect::Form::ascii ? "ascii" : reading(best)) << '\n';
    if (!all) continue;
    for (std::size_t k = 1; k < d.ranked.size(); ++k) out << "  " << reading(d.ranked[k]) << '\n';
  }
  out.flush();
  return status;
}

int run_repair(const std::string& file, int in_fd, int out_fd, std::ostream& err) {
  std::string bytes;
  const Report report(err, file, "-");
  FileRunOutcome outcome = read_all(file, in_fd, bytes);
  if (!outcome.done()) return report.Failure(outcome, false);
  const detect::Repair r = detect::repair(bytes);
  if (const int error = SysWriteAll(out_fd, r.text.data(), r.text.size()); error != 0) {
    outcome.status = FileRunStatus::kOutputFailed;
    outcome.step = FileRunStep::kWrite;
    outcome.error = error;
    outcome.output = OutputFate::kWrittenInPlace;
    return report.Failure(outcome, false);
  }
  if (!r.undone.empty())
    err << kProgram << ": undid " << detect::describe(r.undone) << '\n';
  else
    err << kProgram << ": nothing needed undoing\n";
  return kExitDone;
}

Pick pick_encoding(std::string_view bytes, double min_confidence) {
  const detect::Detection d = detect::standard_detector().detect(bytes);
  if (!d.text || d.ranked.empty()) return {conv::find_encoding("utf-8"), {}};
  const detect::Candidate& best = d.ranked.front();
  if (best.form == detect::Form::ascii || best.bom) return {detect::encoding_of(best), {}};
  if (d.unknown) return {nullptr, "its encoding is unknown"};
  const std::string looks = "it looks like " + std::string(detect::standard_detector().name(best)) + " (" +
                            std::string(detect::language_name(best.language)) + ")";
  const conv::Encoding* encoding = detect::encoding_of(best);
  if (encoding == nullptr) return {nullptr, looks + ", which " + std::string(kProgram) + " does not convert"};
  if (best.confidence < min_confidence) {
    char figures[96];
    std::snprintf(figures, sizeof figures, " with a confidence of %.1f%%, below --min-confidence=%g",
                  best.confidence * 100, min_confidence);
    return {nullptr, looks + figures};
  }
  return {encoding, {}};
}

std::string picked_line(std::string_view name, const conv::Encoding& encoding) {
  return std::string(kProgram) + ": " + (name == "-" ? std::string("standard input") : Quoted(name)) + " looks like " +
         std::string(encoding.name);
}

bool already_in(std::string_view bytes, const conv::Encoding& target) {
  const detect::Detection d = detect::standard_detector().detect(bytes);
  if (!d.text || d.ranked.empty()) return false;
  const detect::Candidate& best = d.ranked.front();
  if (best.form == detect::Form::ascii) return target.form == conv::Form::kPage || target.form == conv::Form::kUtf8;
  return detect::encoding_of(best) == &target;
}

}  // namespace cli
