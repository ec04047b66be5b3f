// SPDX-License-Identifier: MIT
#include "cli/in_place.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/convert.h"
#include "cli/i18n.h"
#include "cli/report.h"
#include "filerun/settle.h"
#include "textfile/sys.h"

using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::FileRunStep;
using filerun::SettleOutput;
using filerun::WholeRun;
using filerun::WholeRunEnd;
using textfile::FolderSyncs;
using textfile::SysClose;
using textfile::SysListFolder;
using textfile::SysOpen;
using textfile::SysStat;
using textfile::SysStatAt;

namespace cli {
namespace {

class InPlaceRun {
 public:
  InPlaceRun(const Options& options, std::ostream& err) : options_(options), err_(err) {}

  // A name given on the command line.
  void operand(const std::string& name) {
    struct stat st {};
    if (SysStat(name.c_str(), &st) != 0) return fail(name, errno);
    if (S_ISDIR(st.st_mode)) {
      if (!options_.recursive) {
        Report::passed(out(), name, N_("is a folder; -r converts the files in it"));
        ++failed_;
        return;
      }
      return folder(name);
    }
    file(name, st);
  }

  int finish() {
    syncs_.SyncAll();
    tell();
    Report::summary(err_, converted_, skipped_, failed_);
    return failed_ > 0 || left_out_ ? kExitFailed : kExitDone;
  }

 private:
  // An entry of a folder being walked: its name, and what it is (`link`: itself; `st`: what it leads to).
  struct Entry {
    std::string name;
    struct stat link {};
    struct stat st {};
    int error = 0;  // of the lstat (`link` unknown), or of the stat of a link (`st` unknown)
  };

  void folder(const std::string& path) {
    std::vector<Entry> entries;
    if (const int error = read_folder(path, entries); error != 0) {
      Report::cannot_list(out(), path, error);
      ++failed_;
      return;
    }
    for (const Entry& e : entries) {
      const std::string entry = path.ends_with('/') ? path + e.name : path + "/" + e.name;
      if (e.error != 0 && !S_ISLNK(e.link.st_mode)) {
        fail(entry, e.error);
      } else if (S_ISDIR(e.link.st_mode)) {
        folder(entry);
      } else if (!S_ISLNK(e.link.st_mode)) {
        file(entry, e.link);
      } else if (e.error == ELOOP) {
        Report::passed(out(), entry, N_("skipped, a loop of symbolic links"));
        ++skipped_;
      } else if (e.error == ENOENT || e.error == ENOTDIR) {
        Report::passed(out(), entry, N_("skipped, a symbolic link that points to nothing"));
        ++skipped_;
      } else if (e.error != 0) {
        fail(entry, e.error);
      } else if (S_ISDIR(e.st.st_mode)) {
        Report::passed(out(), entry, N_("skipped, a symbolic link to a folder is not followed"));
        ++skipped_;
      } else {
        file(entry, e.st);
      }
    }
  }

  // The entries of the folder `path`, in name order, each looked at once; the folder is let go before any of them
  // is converted, so that a deep tree holds no descriptors. Gives 0 or the errno of the open or the listing.
  static int read_folder(const std::string& path, std::vector<Entry>& entries) {
    const int dir = SysOpen(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY);
    if (dir < 0) return errno;
    std::vector<std::string> names;
    const int error = SysListFolder(dir, names);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
      Entry& e = entries.emplace_back();
      e.name = std::move(name);
      if (SysStatAt(dir, e.name.c_str(), &e.link, AT_SYMLINK_NOFOLLOW) != 0) {
        e.error = errno;
      } else if (S_ISLNK(e.link.st_mode) && SysStatAt(dir, e.name.c_str(), &e.st, 0) != 0) {
        e.error = errno;
      }
    }
    SysClose(dir);
    return error;
  }

  void file(const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
      Report::passed(out(), name, N_("skipped, not a regular file"));
      ++skipped_;
      return;
    }
    if (!seen_.insert({st.st_dev, st.st_ino}).second) {
      if (options_.verbose) Report::passed(out(), name, N_("converted already under another name"));
      return;
    }
    std::ostringstream said;  // what is told of the file: now, or once its commit is done
    EncodingConverter converter(options_, 1, true);
    tell_picks(converter, std::span(&name, 1), said);
    const WholeRunEnd end = end_of(name, -1);
    const std::uint64_t number = syncs_.held_so_far();
    const FileRunOutcome outcome = WholeRun(end, end, converter, {.folder_syncs = &syncs_});
    convert(name, outcome, converter, said);
    if (syncs_.held_so_far() > number) {
      told_.push_back({name, said.str(), number, {}});
    } else {
      out() << said.str();
    }
    if (syncs_.held() == 0) tell();
  }

  // Tells how the file `name` went into `said` and counts it.
  void convert(const std::string& name, const FileRunOutcome& outcome, EncodingConverter& converter,
               std::ostream& said) {
    const Report report(said, name, name);
    if (outcome.done()) {
      const conv::ConvertCounts& counts = converter.counts().front();
      report.counts(counts, as_read(options_, converter, 0));
      left_out_ =
          left_out_ || (options_.left_out_fails && (counts.unmappable_skipped > 0 || counts.malformed_skipped > 0));
      if (options_.verbose) report.converted();
      ++converted_;
      return;
    }
    ++failed_;
    if (outcome.status != FileRunStatus::kRefused) {
      report.failure(outcome, false);
      return;
    }
    const Stop& stop = converter.stop();
    if (stop.kind == Stop::kMalformed || stop.kind == Stop::kUnmappable) {
      const Options read = as_read(options_, converter, 0);
      report.stopped(stop, outcome.output, 0, read);
      if (!hinted_) Report::stop_hint(said, stop, read);
      hinted_ = true;
      return;
    }
    --failed_;
    ++skipped_;
    report.skipped(stop, options_);
  }

  void fail(const std::string& name, int error) {
    FileRunOutcome outcome;
    outcome.status = FileRunStatus::kInputFailed;
    outcome.step = FileRunStep::kOpen;
    outcome.error = error;
    Report(out(), name, name).failure(outcome, false);
    ++failed_;
  }

  // Where a message goes: to `err_`, unless a file told before it waits for its commit.
  std::ostream& out() { return told_.empty() ? err_ : told_.back().after; }

  // Tells what waited for the commit of the files held: how each went, and what came after it. A file whose
  // commit failed is told as failed instead, and counted so.
  void tell() {
    const std::vector<FolderSyncs::Failure> failures = syncs_.TakeFailures();
    auto failure = failures.begin();
    for (const Told& t : told_) {
      if (failure != failures.end() && failure->number == t.number) {
        FileRunOutcome outcome;
        SettleOutput(failure->output, outcome);
        Report(err_, t.name, t.name).failure(outcome, false);
        --converted_;
        ++failed_;
        ++failure;
      } else {
        err_ << t.text;
        // The converted file is a new one under the old name: another name of it is one of the file seen.
        struct stat now {};
        if (SysStat(t.name.c_str(), &now) == 0) seen_.insert({now.st_dev, now.st_ino});
      }
      err_ << t.after.str();
    }
    told_.clear();
  }

  const Options& options_;
  std::ostream& err_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  FolderSyncs syncs_;  // the files whose commit waits, and the folders of files replaced since the last sync
  // A converted file whose commit waits: its name, what is told of it, the number it is held by, and what was
  // told after it.
  struct Told {
    std::string name;
    std::string text;
    std::uint64_t number;
    std::ostringstream after;
  };
  std::vector<Told> told_;
  std::uint64_t converted_ = 0, skipped_ = 0, failed_ = 0;
  bool left_out_ = false;
  bool hinted_ = false;
};

}  // namespace

int run_in_place(const Options& options, std::ostream& err) {
  InPlaceRun run(options, err);
  for (const std::string& name : options.operands) run.operand(name);
  return run.finish();
}

}  // namespace cli
