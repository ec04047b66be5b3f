// SPDX-License-Identifier: MIT
#include "textfile/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textfile/line_scan.h"
#include "textfile/open_files.h"

namespace textfile {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

// A pipe can be read on to its end to measure what follows a Ctrl-Z; past this much the count is a lower bound.
constexpr std::uint64_t kRestReadLimit = std::uint64_t{64} << 20;
// The bytes whose stops are marked at a time: a multiple of 64.
constexpr std::size_t kMarkStretch = std::size_t{4} << 10;
// How long a pipe may stay silent while what follows its Ctrl-Z is counted.
constexpr int kRestQuietMs = 250;

}  // namespace

LineFileBase::~LineFileBase() {
  if (mode_ == lmRead || mode_ == lmWrite) {
    LineFileClose(*this);
    if (mode_ == lmWrite) Release();
  }
}

void LineFileBase::Let(LineFileOp op, int error) {
  if (!failure_) failure_ = {op, error};
}

// Refills the buffer of a reading record. False at the end of data (the buffer then holds the end mark, so
// later tests see the end without asking the platform) and when the read fails (the buffer is then empty, so
// the next step asks again).
bool LineFileBase::Fill() {
  pos_ = 0;
  end_ = 0;
  end_mark_ = false;
  if (cancel_ != nullptr) {
    // A pipe may keep the read waiting for ever; the wait before it is one that a cancel request ends.
    const int error = regular_ ? (CancelRequested(cancel_) ? ECANCELED : 0) : SysWaitReady(fd_, POLLIN, cancel_);
    if (error != 0) {
      Let(error == ECANCELED ? LineFileOp::kCancelled : LineFileOp::kRead, error);
      return false;
    }
  }
  const ssize_t got = SysReadSome(fd_, buffer_, capacity_);
  if (got < 0) {
    Let(LineFileOp::kRead, errno);
    return false;
  }
  if (got == 0) {
    SetEndMark();
    end_mark_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(got);
  bytes_read_ += end_;
  marked_to_ = 0;
  return true;
}

void LineFileBase::SetEndMark() {
  buffer_[0] = kCtrlZ;
  pos_ = 0;
  end_ = 1;
  stops_[0] = 1;
  stops_[1] = 0;
  marked_to_ = 1;
}

// One bit per buffered byte that may stop a line (LF, CR, Ctrl-Z), so that finding the next one is a shift
// and a bit count rather than a scan. A zero word follows the last one.
// Marks a stretch of the buffer from `from`, a multiple of 64 below end_.
void LineFileBase::MarkStops(std::size_t from) {
  const std::size_t n = std::min(end_ - from, kMarkStretch);
  MarkLineStops(buffer_ + from, n, stops_ + from / 64);
  marked_to_ = from + n;
}

// Hands the waiting bytes to the platform. The buffer is empty afterwards whether or not that worked.
bool LineFileBase::Flush(LineFileOp op) {
  const std::size_t waiting = pos_;
  pos_ = 0;
  if (waiting == 0) return true;
  int error = 0;
  if (cancel_ != nullptr) {
    error = regular_ ? (CancelRequested(cancel_) ? ECANCELED : 0) : SysWaitReady(fd_, POLLOUT, cancel_);
    if (error == ECANCELED) op = LineFileOp::kCancelled;
  }
  if (error == 0) error = SysWriteAll(fd_, buffer_, waiting);
  if (error == 0) return true;
  Let(op, error);
  return false;
}

void LineFileBase::Release() {
  mode_ = lmClosed;
  if (registered_) {
    ForgetOpenForReading(dev_, ino_);
    registered_ = false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (!owns_fd_) return;
  if (const int error = SysClose(fd); error != 0) Let(LineFileOp::kRelease, error);
}

void LineFileBase::Open(TLineMode target) {
  if (mode_ == lmUnassigned) return;
  if (mode_ == lmRead || mode_ == lmWrite) {
    LineFileClose(*this);
    if (mode_ != lmClosed) Release();
  }
  failure_ = {};
  pos_ = 0;
  end_ = 0;
  end_mark_ = false;
  char_device_ = false;
  regular_ = false;
  owns_fd_ = true;
  bytes_read_ = 0;
  size_ = 0;

  const LineFileOp refused = target == lmRead ? LineFileOp::kOpenRead : LineFileOp::kCreate;
  if (name_too_long_) return Let(LineFileOp::kNameTooLong, ENAMETOOLONG);
  // A NUL would cut the name short and open some other file.
  if (std::memchr(name_, 0, name_len_) != nullptr) return Let(refused, EINVAL);

  struct stat st {};
  const int fd = target == lmRead ? SysOpenForReading(name_, cancel_, wait_for_peer_, &st)
                                  : SysOpenForWriting(name_, O_CREAT, cancel_, wait_for_peer_, &st);
  if (fd < 0) return Let(errno == ECANCELED ? LineFileOp::kCancelled : refused, errno);

  int error = 0;
  LineFileOp op = refused;
  if (target == lmWrite && !S_ISCHR(st.st_mode) &&
      IsOpenForReading(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino))) {
    // Checked before cutting: a file this program is reading keeps its content, and a FIFO it reads is not
    // fed by itself. A character device has no content to lose.
    op = LineFileOp::kCreateInUse;
    error = EBUSY;
  } else if (target == lmWrite && S_ISREG(st.st_mode) && SysTruncate(fd, 0) < 0) {
    error = errno;
  }
  if (error != 0) {
    SysClose(fd);
    return Let(op, error);
  }
  Take(fd, target, st);
}

void LineFileBase::Take(int fd, TLineMode target, const struct stat& st) {
  fd_ = fd;
  mode_ = target;
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  ino_ = static_cast<std::uint64_t>(st.st_ino);
  regular_ = S_ISREG(st.st_mode);
  char_device_ = S_ISCHR(st.st_mode);
  if (target == lmRead) {
    NoteOpenForReading(dev_, ino_);
    registered_ = true;
    if (regular_ && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
}

void LineFileAssign(LineFileBase& file, std::string_view name) {
  if (file.mode_ == lmRead || file.mode_ == lmWrite) {
    LineFileClose(file);
    if (file.mode_ != lmClosed) file.Release();
  }
  file.mode_ = lmClosed;
  file.pos_ = 0;
  file.end_ = 0;
  file.end_mark_ = false;
  file.failure_ = {};
  file.name_too_long_ = name.size() > kLineFileNameMax;
  file.name_len_ = file.name_too_long_ ? 0 : name.size();
  std::memcpy(file.name_, name.data(), file.name_len_);
  file.name_[file.name_len_] = '\0';
  if (file.name_too_long_) file.Let(LineFileOp::kNameTooLong, ENAMETOOLONG);
}

void LineFileOpenRead(LineFileBase& file) { file.Open(lmRead); }

void LineFileCreate(LineFileBase& file) { file.Open(lmWrite); }

void LineFileWriteTo(LineFileBase& file, int fd) {
  if (file.mode_ == lmRead || file.mode_ == lmWrite) {
    LineFileClose(file);
    if (file.mode_ != lmClosed) file.Release();
  }
  file.mode_ = lmClosed;
  file.failure_ = {};
  file.pos_ = 0;
  file.end_ = 0;
  file.end_mark_ = false;
  struct stat st {};
  if (SysFstat(fd, &st) < 0) return file.Let(LineFileOp::kCreate, errno);
  file.Take(fd, lmWrite, st);
  file.owns_fd_ = false;
}

void LineFileWatch(LineFileBase& file, const CancelFlag* cancel, bool wait_for_peer) {
  file.cancel_ = cancel;
  file.wait_for_peer_ = wait_for_peer;
}

// The end-of-data test when the buffer holds nothing unread.
bool LineFileBase::AtEndRefilling() {
  if (mode_ != lmRead) return true;
  if (pos_ == end_ && !Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

// Appends to `line` the bytes of the line at the read position, whatever the buffer holds: across blocks, with
// lone CRs and Ctrl-Z, until the line's content ends or `line` holds `most` bytes.
LineFileBase::LineStop LineFileBase::ReadLineFilling(std::string& line, std::size_t most) {
  if (mode_ != lmRead) return LineStop::kEnd;
  for (;;) {
    if (line.size() >= most) return LineStop::kFull;
    if (pos_ == end_ && !Fill()) return LineStop::kEnd;
    if (end_mark_) return LineStop::kEnd;
    const std::size_t stop = NextStop(pos_);
    const std::size_t take = std::min(stop - pos_, most - line.size());
    line.append(reinterpret_cast<const char*>(buffer_ + pos_), take);
    pos_ += take;
    if (pos_ < stop) return LineStop::kFull;
    if (stop == end_) continue;
    const unsigned char b = buffer_[stop];
    if (b == kLf) return LineStop::kLineEnd;
    if (b == kCtrlZ) {
      ++pos_;
      return LineStop::kCtrlZ;
    }
    // A CR: it belongs to the line end when an LF follows, and is dropped otherwise.
    if (pos_ + 1 < end_) {
      if (buffer_[pos_ + 1] == kLf) return LineStop::kLineEnd;
      ++pos_;
      continue;
    }
    // The CR ends the buffer: the next block tells what follows it.
    ++pos_;
    if (!Fill()) return LineStop::kEnd;
    if (buffer_[0] == kLf) return LineStop::kLineEnd;
  }
}

// Consumes the rest of the line up to and including its LF, stopping before a Ctrl-Z. Gives the bytes skipped,
// not counting the LF and a CR directly before it.
std::uint64_t LineFileBase::SkipLineFilling() {
  if (mode_ != lmRead) return 0;
  std::uint64_t skipped = 0;
  bool after_cr = false;  // the last byte consumed was a CR
  for (;;) {
    if (pos_ == end_ && !Fill()) return skipped;
    const std::size_t stop = NextStop(pos_);
    if (stop > pos_) after_cr = false;
    skipped += stop - pos_;
    if (stop == end_) {
      pos_ = stop;
      continue;
    }
    const unsigned char b = buffer_[stop];
    if (b == kCtrlZ) {  // not consumed: it ends the data
      pos_ = stop;
      return skipped;
    }
    pos_ = stop + 1;
    if (b == kLf) return skipped - (after_cr ? 1 : 0);
    ++skipped;
    after_cr = true;
  }
}

LineFilePiece LineFileBase::TakePieceFilling(std::string& spill, std::size_t most) {
  spill.clear();
  const LineStop stop = ReadLineFilling(spill, std::max<std::size_t>(most, 1));
  if (stop == LineStop::kFull) return {spill, false, 0};
  const std::uint64_t skipped = SkipLineFilling();
  return {spill, true, stop == LineStop::kCtrlZ ? skipped : 0};
}

void LineFileBase::WriteFlushing(std::string_view text) {
  LineFileBase& file = *this;
  if (file.mode_ != lmWrite) return;
  while (!text.empty()) {
    const std::size_t n = std::min(file.capacity_ - file.pos_, text.size());
    std::memcpy(file.buffer_ + file.pos_, text.data(), n);
    file.pos_ += n;
    text.remove_prefix(n);
    if (file.pos_ == file.capacity_ && !file.Flush(LineFileOp::kWrite)) return;
  }
}

void LineFileBase::WriteLineEndFlushing() {
  WriteFlushing("\r\n");
  if (mode_ == lmWrite && char_device_) Flush(LineFileOp::kWrite);
}

void LineFileClose(LineFileBase& file) {
  if (file.mode_ != lmRead && file.mode_ != lmWrite) return;
  if (file.mode_ == lmWrite && !file.Flush(LineFileOp::kCloseWrite)) return;
  file.Release();
}

LineFileFailure LineFileError(const LineFileBase& file) { return file.failure_; }

std::uint64_t LineFileBytesRead(const LineFileBase& file) { return file.bytes_read_; }

std::optional<std::uint64_t> LineFileSize(const LineFileBase& file) {
  if (file.mode_ != lmRead || !file.regular_) return std::nullopt;
  return file.size_;
}

std::optional<LineFileRest> LineFileRestAfterCtrlZ(LineFileBase& file) {
  if (file.mode_ != lmRead || file.end_mark_ || file.pos_ >= file.end_ || file.buffer_[file.pos_] != kCtrlZ) {
    return std::nullopt;
  }
  LineFileRest rest;
  rest.bytes = file.end_ - file.pos_ - 1;
  struct stat st {};
  if (SysFstat(file.fd_, &st) < 0) {
    rest.exact = false;
  } else if (S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > file.bytes_read_) rest.bytes += size - file.bytes_read_;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    // Read on to the writer's end; the data has ended anyway, so the buffer is free. A writer that keeps
    // its end open must not hold the run: without data for a moment, the count is only a lower bound.
    std::uint64_t more = 0;
    for (;;) {
      if (more >= kRestReadLimit) {
        rest.exact = false;
        break;
      }
      if (SysWaitReady(file.fd_, POLLIN, file.cancel_, kRestQuietMs) != 0) {
        rest.exact = false;
        break;
      }
      const ssize_t got = SysReadSome(file.fd_, file.buffer_, file.capacity_);
      if (got < 0) rest.exact = false;
      if (got <= 0) break;
      more += static_cast<std::uint64_t>(got);
    }
    rest.bytes += more;
    file.bytes_read_ += more;
    file.SetEndMark();  // a Ctrl-Z of the file, not the end mark: the data ended on it
  } else {
    rest.exact = false;  // a device may never end
  }
  return rest;
}

}  // namespace textfile
