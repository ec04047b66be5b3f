// SPDX-License-Identifier: MIT
#pragma once
// A reference model of the line rules, written from the rules themselves one byte at a time, with none of the
// record's blocks, bit masks or fast paths: the record's lines must be the model's for every input, every
// record capacity and every way the platform hands out the bytes.
//
// The platform is a DeliverySource: the bytes of a file handed out in pieces, with failed reads between some of
// them. The model asks it for bytes exactly when the record would, which is when the bytes delivered so far
// are used up and a next byte is needed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One call of read, as the platform answers it.
struct Delivery {
  enum Kind { kBytes, kEnd, kFailure } kind;
  std::string bytes;
};

// A file's bytes handed out in pieces: piece i has at most sizes[i % sizes.size()] bytes (never more than was
// asked for), and a read fails before the pieces whose number is in `failures` (each only once).
class DeliverySource {
 public:
  DeliverySource(std::string_view data, std::vector<std::size_t> sizes, std::vector<std::size_t> failures = {})
      : data_(data), sizes_(std::move(sizes)), failures_(std::move(failures)) {
    if (sizes_.empty()) sizes_.push_back(data.size() + 1);
  }

  Delivery Read(std::size_t most) {
    if (std::find(failures_.begin(), failures_.end(), piece_) != failures_.end() && failed_at_ != piece_) {
      failed_at_ = piece_;
      return {Delivery::kFailure, {}};
    }
    if (at_ == data_.size()) return {Delivery::kEnd, {}};
    const std::size_t size = std::min({most, sizes_[piece_ % sizes_.size()], data_.size() - at_});
    std::string bytes(data_.substr(at_, std::max<std::size_t>(size, 1)));
    at_ += bytes.size();
    ++piece_;
    return {Delivery::kBytes, std::move(bytes)};
  }
  std::size_t size() const { return data_.size(); }
  // The number of the piece the next read delivers.
  std::size_t piece() const { return piece_; }

 private:
  std::string_view data_;
  std::vector<std::size_t> sizes_;
  std::vector<std::size_t> failures_;
  std::size_t at_ = 0;
  std::size_t piece_ = 0;
  std::size_t failed_at_ = static_cast<std::size_t>(-1);
};

// One line as the read loop gets it.
struct ModelLine {
  std::string text;
  std::uint64_t cut = 0;  // a Ctrl-Z ended it midway: bytes of the rest skipped, its LF or CR LF not counted
  bool operator==(const ModelLine&) const = default;
};

struct ModelRun {
  std::vector<ModelLine> lines;
  bool failed = false;             // some read failed
  bool ctrl_z_ended = false;       // a Ctrl-Z of the file ended the data
  std::uint64_t after_ctrl_z = 0;  // bytes after it
};

// The record of the rules: at-end test, read line and skip line, one byte at a time.
class LineModel {
 public:
  LineModel(DeliverySource& source, std::size_t capacity) : source_(source), capacity_(capacity) {}

  // The whole read loop: while not at end, read a line, then skip its line end.
  ModelRun Run() {
    ModelRun run;
    while (!AtEnd()) {
      ModelLine line;
      const bool by_ctrl_z = ReadLine(line.text);
      const std::uint64_t skipped = SkipLine();
      if (by_ctrl_z) line.cut = skipped;
      run.lines.push_back(std::move(line));
    }
    run.failed = failed_;
    if (!queue_.empty() && queue_.front() == '\x1A') {
      run.ctrl_z_ended = true;
      run.after_ctrl_z = source_.size() - consumed_ - 1;
    }
    return run;
  }

 private:
  enum class Next { kByte, kEnd };

  // Makes a byte available when none is; false at the end of data or on a failed read.
  bool Refill() {
    if (!queue_.empty()) return true;
    if (ended_) return false;
    Delivery d = source_.Read(capacity_);
    if (d.kind == Delivery::kFailure) {
      failed_ = true;
      return false;
    }
    if (d.kind == Delivery::kEnd) {
      ended_ = true;
      return false;
    }
    queue_.insert(queue_.end(), d.bytes.begin(), d.bytes.end());
    return true;
  }
  char Take() {
    const char b = queue_.front();
    queue_.pop_front();
    ++consumed_;
    return b;
  }
  // The next byte, or the end: at the end of data, a failed read, or a Ctrl-Z (which stays unread).
  Next NextByte(char& b) {
    if (!Refill() || queue_.front() == '\x1A') return Next::kEnd;
    b = Take();
    return Next::kByte;
  }
  bool AtEnd() {
    if (!Refill()) return true;
    return queue_.front() == '\x1A';
  }
  // True when a Ctrl-Z ended the line.
  bool ReadLine(std::string& line) {
    for (;;) {
      if (!Refill()) return false;
      const char b = queue_.front();
      if (b == '\n') return false;
      Take();
      if (b == '\x1A') return true;
      if (b == '\r') {
        if (!Refill()) return false;
        if (queue_.front() == '\n') return false;
        continue;  // a lone CR is dropped
      }
      line.push_back(b);
    }
  }
  // Bytes skipped, not counting the LF and a CR directly before it.
  std::uint64_t SkipLine() {
    std::uint64_t skipped = 0;
    bool after_cr = false;
    char b;
    while (NextByte(b) == Next::kByte) {
      if (b == '\n') return skipped - (after_cr ? 1 : 0);
      ++skipped;
      after_cr = b == '\r';
    }
    return skipped;
  }

  DeliverySource& source_;
  std::size_t capacity_;
  std::deque<char> queue_;  // delivered, not consumed
  std::uint64_t consumed_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace testsupport
