// SPDX-License-Identifier: MIT
#include "cli/line_modes.h"

#include <chrono>
#include <cstdint>

#include "cli/i18n.h"
#include "cli/progress.h"
#include "cli/report.h"

using filerun::FileRun;
using filerun::FileRunMode;
using filerun::FileRunOutcome;
using filerun::FileRunSink;
using filerun::FileRunText;

namespace cli {
namespace {

// The record size of the tool's runs: large enough that the system calls cost little. The output does not
// depend on it.
constexpr std::size_t kRecord = std::size_t{64} << 10;

}  // namespace

int run_lines(const LineRunRequest& request) {
  const Report report(request.err, request.input, request.output);
  ProgressLine progress(request.err,
                        report.doing(request.mode == FileRunMode::kEncode ? _("encoding %s") : _("decoding %s")));
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::uint64_t last_bytes = UINT64_MAX;
  FileRunSink show_progress;
  if (request.show_progress) {
    show_progress = [&](const FileRunText& text) {
      // The count moves once per block read, so the clock is asked about as often.
      if (text.bytes_read == last_bytes) return;
      last_bytes = text.bytes_read;
      const std::chrono::duration<double> elapsed = Clock::now() - start;
      progress.update(text.bytes_read, text.input_size, elapsed.count());
    };
  }
  const FileRunOutcome outcome = FileRun<kRecord>(request.input, request.output, {.mode = request.mode}, show_progress);
  progress.finish();
  if (!outcome.done()) return report.failure(outcome, true);
  return report.losses(outcome.summary);
}

}  // namespace cli
