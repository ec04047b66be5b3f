// SPDX-License-Identifier: MIT
#pragma once
// A progress line for long runs on a terminal: one line on standard error, rewritten in place with a carriage
// return, shown only when the work is large or slow, and not redrawn more than a few times a second.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace cli {

class ProgressLine {
 public:
  // Work larger than this shows progress from the start; smaller work only once it has run for a while.
  static constexpr std::uint64_t kLargeInput = std::uint64_t{64} << 20;
  static constexpr double kShowAfterSeconds = 1.0;
  static constexpr double kRedrawSeconds = 0.25;

  // `label` starts the line, e.g. "kestrelon-conv: encoding 'a.txt'".
  ProgressLine(std::ostream& out, std::string label) : out_(out), label_(std::move(label)) {}

  // `done` bytes of `total` (0 when the size is unknown) after `elapsed` seconds.
  //   "kestrelon-conv: encoding 'a.txt': 42% (27.0 of 64.0 MiB)"   or, size unknown,   "...: 27.0 MiB"
  void update(std::uint64_t done, std::uint64_t total, double elapsed);

  // Blanks the line out if it was ever shown, leaving the cursor at its start.
  void finish();

  bool shown() const { return width_ > 0; }

 private:
  std::ostream& out_;
  std::string label_;
  std::size_t width_ = 0;  // columns the line has covered so far
  double drawn_at_ = 0;
};

}  // namespace cli
