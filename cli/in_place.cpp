#include "cli/in_place.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/convert.h"
#include "cli/i18n.h"
#include "cli/report.h"
#include "textfile/sys.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

class InPlaceRun {
 public:
  InPlaceRun(const Options& options, std::ostream& err) : options_(options), err_(err) {}

  // A name given on the command line.
  void Operand(const std::string& name) {
    struct stat st {};
    if (SysStat(name.c_str(), &st) != 0) return Fail(name, errno);
    if (S_ISDIR(st.st_mode)) {
      if (!options_.recursive) {
        Report::Passed(err_, name, N_("is a folder; -r converts the files in it"));
        ++failed_;
        return;
      }
      return Folder(name);
    }
    File(name, st);
  }

  int Finish() const {
    Report::Summary(err_, converted_, skipped_, failed_);
    return failed_ > 0 || left_out_ ? kExitFailed : kExitDone;
  }

 private:
  void Folder(const std::string& path) {
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
      names.push_back(it->path().filename().string());
    if (error) {
      Report::CannotList(err_, path, error.value());
      ++failed_;
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string entry = path.ends_with('/') ? path + name : path + "/" + name;
      struct stat link {};
      if (SysLstat(entry.c_str(), &link) != 0) {
        Fail(entry, errno);
        continue;
      }
      if (S_ISDIR(link.st_mode)) {
        Folder(entry);
        continue;
      }
      struct stat st = link;
      if (S_ISLNK(link.st_mode)) {
        if (SysStat(entry.c_str(), &st) != 0) {
          Report::Passed(err_, entry, N_("skipped, a symbolic link that points to nothing"));
          ++skipped_;
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          Report::Passed(err_, entry, N_("skipped, a symbolic link to a folder is not followed"));
          ++skipped_;
          continue;
        }
      }
      File(entry, st);
    }
  }

  void File(const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
      Report::Passed(err_, name, N_("skipped, not a regular file"));
      ++skipped_;
      return;
    }
    if (!seen_.insert({st.st_dev, st.st_ino}).second) {
      if (options_.verbose) Report::Passed(err_, name, N_("converted already under another name"));
      return;
    }
    EncodingConverter converter(options_, 1, true);
    TellPicks(converter, std::span(&name, 1), err_);
    const WholeRunEnd end = EndOf(name, -1);
    const FileRunOutcome outcome = WholeRun(end, end, converter, {});
    const Report report(err_, name, name);
    if (outcome.done()) {
      // The converted file is a new one under the old name: another name of it is one of the file seen.
      struct stat now {};
      if (SysStat(name.c_str(), &now) == 0) seen_.insert({now.st_dev, now.st_ino});
      const conv::ConvertCounts& counts = converter.counts().front();
      report.Counts(counts, AsRead(options_, converter, 0));
      left_out_ =
          left_out_ || (options_.left_out_fails && (counts.unmappable_skipped > 0 || counts.malformed_skipped > 0));
      if (options_.verbose) report.Converted();
      ++converted_;
      return;
    }
    ++failed_;
    if (outcome.status != FileRunStatus::kRefused) {
      report.Failure(outcome, false);
      return;
    }
    const Stop& stop = converter.stop();
    if (stop.kind == Stop::kMalformed || stop.kind == Stop::kUnmappable) {
      const Options read = AsRead(options_, converter, 0);
      report.Stopped(stop, outcome.output, 0, read);
      if (!hinted_) Report::StopHint(err_, stop, read);
      hinted_ = true;
      return;
    }
    --failed_;
    ++skipped_;
    report.Skipped(stop, options_);
  }

  void Fail(const std::string& name, int error) {
    FileRunOutcome outcome;
    outcome.status = FileRunStatus::kInputFailed;
    outcome.step = FileRunStep::kOpen;
    outcome.error = error;
    Report(err_, name, name).Failure(outcome, false);
    ++failed_;
  }

  const Options& options_;
  std::ostream& err_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  std::uint64_t converted_ = 0, skipped_ = 0, failed_ = 0;
  bool left_out_ = false;
  bool hinted_ = false;
};

}  // namespace

int run_in_place(const Options& options, std::ostream& err) {
  InPlaceRun run(options, err);
  for (const std::string& name : options.operands) run.Operand(name);
  return run.Finish();
}

}  // namespace cli
