// SPDX-License-Identifier: MIT
#pragma once
// The one shape in which every conversion says how far it got and, when it stopped early, why and where.

#include <cstddef>

namespace conv {

enum class Status : unsigned char {
  kOk,          // `position` is the number of input bytes used
  kMalformed,   // the input is not well-formed in its encoding from byte `position` on
  kUnmappable,  // the character that starts at byte `position` has no place in the target encoding
};

struct Result {
  Status status = Status::kOk;
  std::size_t position = 0;

  bool ok() const { return status == Status::kOk; }
  bool operator==(const Result&) const = default;
};

}  // namespace conv
