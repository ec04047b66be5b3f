// SPDX-License-Identifier: MIT
#include "textfile/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace textfile {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Smaller buffers are not worth a huge page's memory.
constexpr std::size_t kHugeLeast = std::size_t{256} << 10;

}  // namespace

Buffer NewBuffer(std::size_t size) {
  void* p = nullptr;
  if (size >= kHugeLeast) {
    const std::size_t whole = (size + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, whole);
    if (p != nullptr) SysAdviseHuge(p, whole);  // only advice: without, the buffer has small pages
  } else {
    p = std::malloc(std::max<std::size_t>(size, 1));
  }
  if (p == nullptr) throw std::bad_alloc();
  return Buffer(static_cast<char*>(p));
}

ReadAhead::ReadAhead(int fd, const CancelFlag* cancel)
    : fd_(fd), cancel_(cancel), buffers_(NewBuffer(kSlots * kBlock)) {
  // A test's Sys counts and fails calls from the thread that runs the test.
  if (&CurrentSys() != &PosixSys()) return;
  try {
    // The reader starts with the stop signals held and keeps them so: they reach the thread that may be making or
    // renaming a temporary file, which holds them while it does.
    const StopSignalsHeld held;
    reader_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Read when needed instead.
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

ReadAhead::Piece ReadAhead::Read(std::size_t slot, std::size_t most) {
  Piece block{.data = buffers_.get() + slot * kBlock};
  if (CancelRequested(cancel_)) {
    block.error = ECANCELED;
    return block;
  }
  const ssize_t got = SysReadSome(fd_, block.data, std::min(most, kBlock));
  if (got < 0) {
    block.error = errno;
  } else {
    block.size = static_cast<std::size_t>(got);
  }
  return block;
}

void ReadAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || filled_ - freed_ < kSlots; });
    if (stop_) return;
    const std::size_t slot = filled_ % kSlots;
    lock.unlock();
    const Piece block = Read(slot, kBlock);
    lock.lock();
    blocks_[slot] = block;
    ++filled_;
    ended_ = block.size == 0;
    // The caller waits only when it has taken every block read.
    if (filled_ == taken_ + 1) changed_.notify_all();
    if (ended_) return;
  }
}

ReadAhead::Piece ReadAhead::NextBlock() {
  std::unique_lock lock(mutex_);
  freed_ = taken_;
  // The reader waits only when every slot is full.
  if (filled_ - freed_ == kSlots - 1) changed_.notify_all();
  changed_.wait(lock, [&] { return filled_ > taken_ || ended_; });
  if (filled_ == taken_) return blocks_[(taken_ - 1) % kSlots];  // the end or the error, again
  return blocks_[taken_++ % kSlots];
}

ReadAhead::Piece ReadAhead::Next(std::size_t most) {
  most = std::max<std::size_t>(most, 1);
  if (!reader_.joinable()) {  // a piece a read, as the caller would read it
    if (!ended_) {
      blocks_[0] = Read(0, most);
      ended_ = blocks_[0].size == 0;
    }
    return blocks_[0];
  }
  if (current_.size == 0 && current_.error == 0) current_ = NextBlock();
  Piece piece = current_;
  piece.size = std::min(piece.size, most);
  current_.data += piece.size;
  current_.size -= piece.size;
  // At the end or an error, the piece stays: every later call gives it again.
  if (piece.size == 0) current_ = piece;
  return piece;
}

}  // namespace textfile
