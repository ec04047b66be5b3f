// SPDX-License-Identifier: MIT
#include "filerun/whole_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filerun/settle.h"

namespace filerun {

using textfile::CancelFlag;
using textfile::CancelRequested;
using textfile::OutputOptions;
using textfile::ReplacingOutput;
using textfile::SysClose;
using textfile::SysFstat;
using textfile::SysOpenForReading;
using textfile::SysReadSome;
using textfile::SysSeek;
using textfile::SysStat;
using textfile::SysWaitReady;

namespace {

void Fail(FileRunOutcome& outcome, FileRunStatus status, FileRunStep step, int error) {
  outcome.status = error == ECANCELED ? FileRunStatus::kCancelled : status;
  outcome.step = step;
  outcome.error = error;
}

// The input descriptor, closed on the way out when it was opened here.
struct Input {
  int fd = -1;
  bool owned = false;
  bool regular = false;
  ~Input() { Close(); }
  void Close() {
    if (owned) SysClose(fd);
    fd = -1;
    owned = false;
  }
};

// Opens `end` as `in`; gives 0 or the errno.
int Open(const WholeRunEnd& end, const WholeRunOptions& options, Input& in, struct stat& st) {
  in.Close();
  if (end.name.empty()) {
    in.fd = end.fd;
    if (SysFstat(in.fd, &st) != 0) return errno;
  } else {
    const std::string name(end.name);
    const CancelFlag* const cancel = options.control != nullptr ? &options.control->cancel : nullptr;
    in.fd = std::memchr(name.data(), 0, name.size()) != nullptr
                ? (errno = EINVAL, -1)
                : SysOpenForReading(name.c_str(), cancel, options.wait_for_peer, &st);
    if (in.fd < 0) return errno;
    in.owned = true;
  }
  in.regular = S_ISREG(st.st_mode);
  return 0;
}

// The files among the inputs, the first as opened and the later ones as their names say now: an output written in
// place that is one of them must wait until the inputs are read.
std::vector<struct stat> InputFiles(std::span<const WholeRunEnd> inputs, const Input& first,
                                    const struct stat& first_st) {
  std::vector<struct stat> files;
  if (first.regular) files.push_back(first_st);
  for (const WholeRunEnd& end : inputs.subspan(1)) {
    struct stat st {};
    const int got = end.name.empty() ? SysFstat(end.fd, &st)
                    : std::memchr(end.name.data(), 0, end.name.size()) != nullptr
                        ? -1
                        : SysStat(std::string(end.name).c_str(), &st);
    if (got == 0 && S_ISREG(st.st_mode)) files.push_back(st);
  }
  return files;
}

// The input bytes converted at a time while an input is only checked.
constexpr std::size_t kCheckPiece = std::size_t{16} << 10;

}  // namespace

void BlockConverter::Check(std::string_view block, char* scratch) {
  // What is converted is thrown away: in pieces, so that it lands in the same few cache lines each time.
  for (std::size_t at = 0; at < block.size() && !Refused(); at += kCheckPiece)
    Convert(block.substr(at, kCheckPiece), scratch);
}

namespace {

// Reads the input open as `fd` to its end through `converter` without writing anything, and puts the input back
// where it was. Gives 0 or the errno.
int CheckFirst(int fd, BlockConverter& converter, char* block, std::size_t block_size, char* converted,
               const CancelFlag* cancel) {
  const off_t start = SysSeek(fd, 0, SEEK_CUR);
  if (start < 0) return errno;
  while (!converter.Refused()) {
    if (CancelRequested(cancel)) return ECANCELED;
    const ssize_t got = SysReadSome(fd, block, block_size);
    if (got < 0) return errno;
    if (got == 0) break;
    converter.Check({block, static_cast<std::size_t>(got)}, converted);
  }
  converter.End(converted);
  return SysSeek(fd, start, SEEK_SET) == start ? 0 : errno;
}

}  // namespace

FileRunOutcome WholeRun(std::span<const WholeRunEnd> inputs, const WholeRunEnd& output, BlockConverter& converter,
                        const WholeRunOptions& options) {
  FileRunOutcome outcome;
  const CancelFlag* const cancel = options.control != nullptr ? &options.control->cancel : nullptr;

  Input in;
  struct stat st {};
  converter.Begin(0);
  if (const int error = Open(inputs[0], options, in, st); error != 0) {
    Fail(outcome, FileRunStatus::kInputFailed, FileRunStep::kOpen, error);
    return outcome;
  }
  const std::vector<struct stat> files = InputFiles(inputs, in, st);
  if (options.control != nullptr && files.size() == inputs.size()) {
    std::uint64_t size = 0;
    for (const struct stat& f : files) size += static_cast<std::uint64_t>(f.st_size);
    options.control->input_size.store(size, std::memory_order_relaxed);
  }

  // A file can be read again: it is checked on a first read instead of being held in a temporary file.
  const bool check_first = converter.MayRefuse() && converter.CanRestart() && inputs.size() == 1 && in.regular;
  ReplacingOutput out;
  const OutputOptions how{.cancel = cancel,
                          .wait_for_reader = options.wait_for_peer,
                          .stage_stream = converter.MayRefuse() && !check_first,
                          .cut_back_file = converter.MayRefuse(),
                          .inputs = files,
                          .folder_syncs = options.folder_syncs};
  if ((output.name.empty() ? out.OpenDescriptor(output.fd, how) : out.Open(output.name, how)) != 0) {
    SettleOutput(out, outcome);
    return outcome;
  }
  // Ends the run with the output left as it was.
  const auto discard = [&] {
    out.Discard();
    outcome.output = out.fate();
    return outcome;
  };
  const auto input_failed = [&](FileRunStep step, int error) {
    Fail(outcome, FileRunStatus::kInputFailed, step, error);
    return discard();
  };
  const auto refused = [&](std::uint64_t at) {
    outcome.status = FileRunStatus::kRefused;
    outcome.refused_at = at;
    return discard();
  };

  const std::size_t block_size = std::max<std::size_t>(options.block, 1);
  const std::unique_ptr<char[]> block(new char[block_size]);
  // A second buffer is a second set of pages to fault in and to keep in the cache: only where it is needed.
  const bool in_place = converter.ConvertsInPlace() && converter.MaxOut(0) == 0;
  const std::unique_ptr<char[]> second(in_place ? nullptr : new char[converter.MaxOut(block_size)]);
  char* const converted = in_place ? block.get() : second.get();
  // A file that is cut back if the input is refused gets the text as it comes, on the one read.
  if (check_first && out.way() == ReplacingOutput::Way::kInPlace && !out.cuts_back()) {
    if (const int error = CheckFirst(in.fd, converter, block.get(), block_size, converted, cancel); error != 0)
      return input_failed(FileRunStep::kRead, error);
    if (const auto refused_at = converter.Finish()) return refused(*refused_at);
    converter.Restart();
    converter.Begin(0);
  }
  std::uint64_t& bytes_read = outcome.summary.bytes_read;
  for (std::size_t index = 0;;) {
    while (!converter.Refused()) {
      int error = CancelRequested(cancel) ? ECANCELED : 0;
      // A pipe may keep a read waiting for ever; with a cancel flag, the wait before it is one a request ends.
      if (error == 0 && cancel != nullptr && !in.regular) error = SysWaitReady(in.fd, POLLIN, cancel);
      const ssize_t got = error == 0 ? SysReadSome(in.fd, block.get(), block_size) : -1;
      if (got < 0) return input_failed(FileRunStep::kRead, error != 0 ? error : errno);
      if (got == 0) break;
      bytes_read += static_cast<std::uint64_t>(got);
      if (options.control != nullptr) options.control->bytes_read.store(bytes_read, std::memory_order_relaxed);
      const std::size_t n = converter.Convert({block.get(), static_cast<std::size_t>(got)}, converted);
      if (out.Write({converted, n}) != 0) {
        SettleOutput(out, outcome);
        return outcome;
      }
    }
    // A file that was cut or added to while it was read gave a text that was never the file's. (The sizes are
    // compared, not the bytes read: files of /proc and /sys give other counts than their sizes say.)
    if (in.regular && !converter.Refused()) {
      struct stat now {};
      if (SysFstat(in.fd, &now) != 0) return input_failed(FileRunStep::kRead, errno);
      if (now.st_size != st.st_size) {
        outcome.input_changed = true;
        return input_failed(FileRunStep::kRead, EIO);
      }
    }
    const std::size_t tail = converter.End(converted);
    if (tail > 0 && out.Write({converted, tail}) != 0) {
      SettleOutput(out, outcome);
      return outcome;
    }
    if (converter.Refused() || ++index == inputs.size()) break;
    converter.Begin(index);
    if (const int error = Open(inputs[index], options, in, st); error != 0)
      return input_failed(FileRunStep::kOpen, error);
  }
  if (const auto refused_at = converter.Finish()) return refused(*refused_at);
  if (out.Commit() != 0) SettleOutput(out, outcome);
  return outcome;
}

}  // namespace filerun
