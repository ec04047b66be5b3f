// SPDX-License-Identifier: MIT
#include "cli/progress.h"

#include <cstdio>

namespace cli {

void ProgressLine::update(std::uint64_t done, std::uint64_t total, double elapsed) {
  if (!shown() && total <= kLargeInput && elapsed < kShowAfterSeconds) return;
  if (shown() && elapsed - drawn_at_ < kRedrawSeconds) return;
  constexpr double kMiB = 1024.0 * 1024.0;
  char figures[96];
  // A file that grows while it is read can pass its size taken at the start; then only the amount is told.
  if (total > 0 && done <= total) {
    std::snprintf(figures, sizeof figures, ": %3d%% (%.1f of %.1f MiB)", static_cast<int>(done * 100 / total),
                  static_cast<double>(done) / kMiB, static_cast<double>(total) / kMiB);
  } else {
    std::snprintf(figures, sizeof figures, ": %.1f MiB", static_cast<double>(done) / kMiB);
  }
  std::string text = label_ + figures;
  if (text.size() < width_) text.append(width_ - text.size(), ' ');  // cover what a longer line left
  out_ << '\r' << text << std::flush;
  width_ = text.size();
  drawn_at_ = elapsed;
}

void ProgressLine::finish() {
  if (!shown()) return;
  out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

}  // namespace cli
