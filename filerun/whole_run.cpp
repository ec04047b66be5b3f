#include "filerun/whole_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "filerun/settle.h"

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
  ~Input() {
    if (owned) SysClose(fd);
  }
};

}  // namespace

FileRunOutcome WholeRun(const WholeRunEnd& input, const WholeRunEnd& output, BlockConverter& converter,
                        const WholeRunOptions& options) {
  FileRunOutcome outcome;
  const CancelFlag* const cancel = options.control != nullptr ? &options.control->cancel : nullptr;

  Input in;
  struct stat st {};
  if (input.name.empty()) {
    in.fd = input.fd;
    if (SysFstat(in.fd, &st) != 0) {
      Fail(outcome, FileRunStatus::kInputFailed, FileRunStep::kOpen, errno);
      return outcome;
    }
  } else {
    const std::string name(input.name);
    in.fd = std::memchr(name.data(), 0, name.size()) != nullptr
                ? (errno = EINVAL, -1)
                : SysOpenForReading(name.c_str(), cancel, options.wait_for_peer, &st);
    if (in.fd < 0) {
      Fail(outcome, FileRunStatus::kInputFailed, FileRunStep::kOpen, errno);
      return outcome;
    }
    in.owned = true;
  }
  in.regular = S_ISREG(st.st_mode);
  if (options.control != nullptr && in.regular)
    options.control->input_size.store(static_cast<std::uint64_t>(st.st_size), std::memory_order_relaxed);

  ReplacingOutput out;
  const OutputOptions how{.cancel = cancel,
                          .wait_for_reader = options.wait_for_peer,
                          .stage_stream = converter.MayRefuse(),
                          .input = in.regular ? &st : nullptr};
  if ((output.name.empty() ? out.OpenDescriptor(output.fd, how) : out.Open(output.name, how)) != 0) {
    SettleOutput(out, outcome);
    return outcome;
  }

  const std::size_t block_size = std::max<std::size_t>(options.block, 1);
  const std::unique_ptr<char[]> block(new char[block_size]);
  const std::unique_ptr<char[]> converted(new char[converter.MaxOut(block_size)]);
  std::uint64_t& bytes_read = outcome.summary.bytes_read;
  while (!converter.Refused()) {
    int error = CancelRequested(cancel) ? ECANCELED : 0;
    // A pipe may keep a read waiting for ever; with a cancel flag, the wait before it is one a request ends.
    if (error == 0 && cancel != nullptr && !in.regular) error = SysWaitReady(in.fd, POLLIN, cancel);
    const ssize_t got = error == 0 ? SysReadSome(in.fd, block.get(), block_size) : -1;
    if (got < 0) {
      Fail(outcome, FileRunStatus::kInputFailed, FileRunStep::kRead, error != 0 ? error : errno);
      out.Discard();
      outcome.output = out.fate();
      return outcome;
    }
    if (got == 0) break;
    bytes_read += static_cast<std::uint64_t>(got);
    if (options.control != nullptr) options.control->bytes_read.store(bytes_read, std::memory_order_relaxed);
    const std::size_t n = converter.Convert({block.get(), static_cast<std::size_t>(got)}, converted.get());
    if (out.Write({converted.get(), n}) != 0) {
      SettleOutput(out, outcome);
      return outcome;
    }
  }
  if (const auto refused_at = converter.Finish()) {
    outcome.status = FileRunStatus::kRefused;
    outcome.refused_at = *refused_at;
    out.Discard();
    outcome.output = out.fate();
    return outcome;
  }
  if (out.Commit() != 0) SettleOutput(out, outcome);
  return outcome;
}
