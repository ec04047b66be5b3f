#include "textfile/line_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textfile/open_files.h"
#include "textfile/sys.h"

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

// A pipe can be read on to its end to measure what follows a Ctrl-Z; past this much the count is a lower bound.
constexpr std::uint64_t kRestReadLimit = std::uint64_t{64} << 20;
// How long a pipe may stay silent while what follows its Ctrl-Z is counted.
constexpr int kRestQuietMs = 250;

inline bool StopsLine(unsigned char b) { return b == kLf || b == kCr || b == kCtrlZ; }

// Bit i of the result is set when byte i of the 64 at `p` is an LF, CR or Ctrl-Z.
std::uint64_t StopMaskBytewise(const unsigned char* p, std::size_t n) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < n; ++i) mask |= std::uint64_t{StopsLine(p[i])} << i;
  return mask;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void MarkStopsAvx2(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i sub = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i hit0 =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v0, lf), _mm256_cmpeq_epi8(v0, cr)), _mm256_cmpeq_epi8(v0, sub));
    const __m256i hit1 =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v1, lf), _mm256_cmpeq_epi8(v1, cr)), _mm256_cmpeq_epi8(v1, sub));
    out[b] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit0))} |
             std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hit1))} << 32;
  }
}

void MarkStopsSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i sub = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const auto quarter = [&](const unsigned char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, sub));
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))};
  };
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    out[b] = quarter(p) | quarter(p + 16) << 16 | quarter(p + 32) << 32 | quarter(p + 48) << 48;
  }
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // static initialisers may run before the library's own
  return __builtin_cpu_supports("avx2") != 0;
}();

void MarkStopBlocks(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  if (kHasAvx2) {
    MarkStopsAvx2(p, blocks, out);
  } else {
    MarkStopsSse2(p, blocks, out);
  }
}
#else
void MarkStopBlocks(const unsigned char* p, std::size_t blocks, std::uint64_t* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) out[b] = StopMaskBytewise(p, 64);
}
#endif

ssize_t ReadRetrying(const Sys& sys, int fd, void* buf, std::size_t n) {
  ssize_t got;
  do {
    got = sys.read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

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
  const ssize_t got = ReadRetrying(CurrentSys(), fd_, buffer_, capacity_);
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
  MarkStops();
  return true;
}

void LineFileBase::SetEndMark() {
  buffer_[0] = kCtrlZ;
  pos_ = 0;
  end_ = 1;
  stops_[0] = 1;
  stops_[1] = 0;
}

// One bit per buffered byte that may stop a line (LF, CR, Ctrl-Z), so that finding the next one is a shift
// and a bit count rather than a scan. A zero word follows the last one.
void LineFileBase::MarkStops() {
  const std::size_t full = end_ / 64;
  MarkStopBlocks(buffer_, full, stops_);
  const std::size_t rest = end_ % 64;
  if (rest != 0) stops_[full] = StopMaskBytewise(buffer_ + full * 64, rest);
  stops_[full + (rest != 0)] = 0;
}

// Hands the waiting bytes to the platform. The buffer is empty afterwards whether or not that worked.
bool LineFileBase::Flush(LineFileOp op) {
  const Sys& sys = CurrentSys();
  std::size_t done = 0;
  const std::size_t waiting = pos_;
  pos_ = 0;
  while (done < waiting) {
    const ssize_t put = sys.write(fd_, buffer_ + done, waiting - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Let(op, put < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

void LineFileBase::Release() {
  mode_ = lmClosed;
  if (registered_) {
    ForgetOpenForReading(dev_, ino_);
    registered_ = false;
  }
  const int fd = fd_;
  fd_ = -1;
  // No retry: the descriptor is gone after close whatever it reports.
  if (CurrentSys().close(fd) < 0) Let(LineFileOp::kRelease, errno);
}

void LineFileBase::Open(TLineMode target, bool exclusive) {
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
  bytes_read_ = 0;
  size_ = 0;

  const LineFileOp refused = target == lmRead ? LineFileOp::kOpenRead : LineFileOp::kCreate;
  if (name_too_long_) return Let(LineFileOp::kNameTooLong, ENAMETOOLONG);
  // A NUL would cut the name short and open some other file.
  if (std::memchr(name_, 0, name_len_) != nullptr) return Let(refused, EINVAL);

  const Sys& sys = CurrentSys();
  const int fd = target == lmRead ? sys.open_read(name_) : sys.create(name_, exclusive);
  if (fd < 0) return Let(refused, errno);

  struct stat st {};
  int error = 0;
  LineFileOp op = refused;
  if (sys.kind(fd, &st) < 0) {
    error = errno;
  } else if (target == lmRead && S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (target == lmWrite && !S_ISCHR(st.st_mode) &&
             IsOpenForReading(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino))) {
    // Checked before cutting: a file this program is reading keeps its content, and a FIFO it reads is not
    // fed by itself. A character device has no content to lose.
    op = LineFileOp::kCreateInUse;
    error = EBUSY;
  } else if (target == lmWrite && S_ISREG(st.st_mode) && sys.truncate(fd) < 0) {
    error = errno;
  }
  if (error != 0) {
    sys.close(fd);
    return Let(op, error);
  }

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

void LineFileOpenRead(LineFileBase& file) { file.Open(lmRead, false); }

void LineFileCreate(LineFileBase& file) { file.Open(lmWrite, false); }

void LineFileCreateNew(LineFileBase& file) { file.Open(lmWrite, true); }

// The end-of-data test when the buffer holds nothing unread.
bool LineFileBase::AtEndRefilling() {
  if (mode_ != lmRead) return true;
  if (pos_ == end_ && !Fill()) return true;
  return buffer_[pos_] == kCtrlZ;
}

// The line read whatever the buffer holds: across blocks, with lone CRs and Ctrl-Z.
void LineFileBase::ReadLineFilling(std::string& line) {
  LineFileBase& file = *this;
  line.clear();
  if (file.mode_ != lmRead) return;
  for (;;) {
    if (file.pos_ == file.end_ && !file.Fill()) return;
    if (file.end_mark_) return;
    const std::size_t stop = file.NextStop(file.pos_);
    line.append(reinterpret_cast<const char*>(file.buffer_ + file.pos_), stop - file.pos_);
    file.pos_ = stop;
    if (stop == file.end_) continue;
    const unsigned char b = file.buffer_[stop];
    if (b == kLf) return;
    if (b == kCtrlZ) {
      ++file.pos_;
      return;
    }
    // A CR: it belongs to the line end when an LF follows, and is dropped otherwise.
    if (file.pos_ + 1 < file.end_) {
      if (file.buffer_[file.pos_ + 1] == kLf) return;
      ++file.pos_;
      continue;
    }
    // The CR ends the buffer: the next block tells what follows it.
    ++file.pos_;
    if (!file.Fill()) return;
    if (file.buffer_[0] == kLf) return;
  }
}

void LineFileBase::SkipLineFilling() {
  LineFileBase& file = *this;
  if (file.mode_ != lmRead) return;
  for (;;) {
    if (file.pos_ == file.end_ && !file.Fill()) return;
    const std::size_t stop = file.NextStop(file.pos_);
    if (stop == file.end_) {
      file.pos_ = stop;
      continue;
    }
    const unsigned char b = file.buffer_[stop];
    if (b == kCtrlZ) {  // not consumed: it ends the data
      file.pos_ = stop;
      return;
    }
    file.pos_ = stop + 1;
    if (b == kLf) return;
  }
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
  const Sys& sys = CurrentSys();
  struct stat st {};
  if (sys.kind(file.fd_, &st) < 0) {
    rest.exact = false;
  } else if (S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > file.bytes_read_) rest.bytes += size - file.bytes_read_;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    // Read on to the writer's end; the data has ended anyway, so the buffer is free. A writer that keeps
    // its end open must not hold the run: without data for a moment, the count is only a lower bound.
    std::uint64_t more = 0;
    const int flags = ::fcntl(file.fd_, F_GETFL);
    const bool nonblocking = flags >= 0 && ::fcntl(file.fd_, F_SETFL, flags | O_NONBLOCK) == 0;
    for (;;) {
      if (more >= kRestReadLimit || !nonblocking) {
        rest.exact = false;
        break;
      }
      const ssize_t got = ReadRetrying(sys, file.fd_, file.buffer_, file.capacity_);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd wait{file.fd_, POLLIN, 0};
        if (::poll(&wait, 1, kRestQuietMs) > 0) continue;
        rest.exact = false;
        break;
      }
      if (got < 0) rest.exact = false;
      if (got <= 0) break;
      more += static_cast<std::uint64_t>(got);
    }
    if (nonblocking) ::fcntl(file.fd_, F_SETFL, flags);
    rest.bytes += more;
    file.bytes_read_ += more;
    file.SetEndMark();  // a Ctrl-Z of the file, not the end mark: the data ended on it
  } else {
    rest.exact = false;  // a device may never end
  }
  return rest;
}
