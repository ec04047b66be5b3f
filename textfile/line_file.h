// SPDX-License-Identifier: MIT
#pragma once
// A text file read or written line by line through a buffer held inside the record.
//
// Reading: a line is the bytes up to the next LF, Ctrl-Z (0x1A) or end of data, with every CR left out.
// A CR directly before an LF belongs to the line end. A Ctrl-Z ends the line that holds it and the rest of
// that line is skipped, unless a further Ctrl-Z comes first, which ends the data; a Ctrl-Z that is the first
// byte of a line ends the data. NUL and every other byte are content; a byte-order mark is not special.
// The lines do not depend on the buffer's capacity.
//
// Writing: exactly the bytes given, each line end as CR LF; nothing added at the start or at close.
// The buffer goes out whenever it is full, at close, and, for a character device, at every line end.
//
// The operations never throw and give no failure result: a failing operation leaves the record in a
// defined state and the next one acts on it, so a read loop always ends. The first failure since the last
// assign or open is kept in the record (LineFileError), like a stream's error state.
//
//   TLineFile in, out;
//   LineFileAssign(in, "in.txt");   LineFileOpenRead(in);
//   LineFileAssign(out, "out.txt"); LineFileCreate(out);
//   while (!LineFileAtEnd(in)) {
//     std::string line = LineFileReadLine(in);
//     LineFileSkipLine(in);
//     LineFileWrite(out, line);
//     LineFileWriteLineEnd(out);
//   }
//   LineFileClose(in); LineFileClose(out);
//   if (LineFileError(out)) ...

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/sys.h"

struct stat;

namespace textfile {

// lmUnassigned is a record that was never given a name; opening it does nothing.
enum TLineMode : unsigned char { lmUnassigned, lmClosed, lmRead, lmWrite };

// Which operation failed first.
enum class LineFileOp : unsigned char {
  kNone,
  kNameTooLong,  // the name is longer than kLineFileNameMax bytes: every open is refused
  kOpenRead,     // opening for reading was refused (a directory is refused with EISDIR)
  kCreate,       // creating for writing was refused, or the file could not be examined or cut
  kCreateInUse,  // the file is open for reading through a record of this program (EBUSY); nothing was cut
  kRead,         // a read failed; the data ended there
  kWrite,        // a write failed; the bytes waiting and the rest of that text are lost
  kCloseWrite,   // close could not write the last bytes; the file is still open
  kRelease,      // releasing the descriptor failed; the record is closed all the same
  kCancelled,    // a cancel request ended a wait, a read or a write, with ECANCELED; the data ended there
};

struct LineFileFailure {
  LineFileOp op = LineFileOp::kNone;
  int error = 0;  // errno of the failed call
  explicit operator bool() const { return op != LineFileOp::kNone; }
  friend bool operator==(const LineFileFailure&, const LineFileFailure&) = default;
};

// A piece of the line at the read position: its next bytes, as many as were asked for at most.
struct LineFilePiece {
  std::string_view text;  // the next bytes of the line, CRs left out as reading leaves them out
  bool ends_line = true;  // the line ends after `text`, and its line end (or rest, after a Ctrl-Z) is consumed
  std::uint64_t cut = 0;  // when a Ctrl-Z ended the line midway: the bytes of the rest skipped with it, not
                          // counting its LF or CR LF
};

// What follows a Ctrl-Z that ended the data.
struct LineFileRest {
  std::uint64_t bytes = 0;  // bytes after the Ctrl-Z
  bool exact = true;        // false when the input could not be measured (a device): `bytes` is a lower bound
};

// The longest name a record holds: the platform's path limit, less the closing NUL.
inline constexpr std::size_t kLineFileNameMax = PATH_MAX - 1;

// The record without its buffer; every operation works on it. Not copyable: it may hold a descriptor,
// and releases whatever it holds when destroyed.
class LineFileBase {
 public:
  LineFileBase(const LineFileBase&) = delete;
  LineFileBase& operator=(const LineFileBase&) = delete;

  TLineMode mode() const { return mode_; }
  std::string_view name() const { return {name_, name_len_}; }
  std::size_t capacity() const { return capacity_; }

  friend void LineFileAssign(LineFileBase& file, std::string_view name);
  friend void LineFileOpenRead(LineFileBase& file);
  friend void LineFileCreate(LineFileBase& file);
  friend void LineFileWriteTo(LineFileBase& file, int fd);
  friend void LineFileWatch(LineFileBase& file, const CancelFlag* cancel, bool wait_for_peer);
  friend inline bool LineFileAtEnd(LineFileBase& file);
  friend inline void LineFileReadLine(LineFileBase& file, std::string& line);
  friend inline void LineFileSkipLine(LineFileBase& file);
  friend inline LineFilePiece LineFileTakePiece(LineFileBase& file, std::string& spill, std::size_t most);
  friend inline std::string_view LineFileBuffered(const LineFileBase& file);
  friend inline void LineFileConsume(LineFileBase& file, std::size_t n);
  friend inline bool LineFileWritesLineByLine(const LineFileBase& file);
  friend inline void LineFileWrite(LineFileBase& file, std::string_view text);
  friend inline void LineFileWriteLineEnd(LineFileBase& file);
  friend void LineFileClose(LineFileBase& file);
  friend LineFileFailure LineFileError(const LineFileBase& file);
  friend std::uint64_t LineFileBytesRead(const LineFileBase& file);
  friend std::optional<std::uint64_t> LineFileSize(const LineFileBase& file);
  friend std::optional<LineFileRest> LineFileRestAfterCtrlZ(LineFileBase& file);

 protected:
  // `stops` holds capacity / 64 + 2 words.
  LineFileBase(unsigned char* buffer, std::size_t capacity, std::uint64_t* stops) noexcept
      : buffer_(buffer), stops_(stops), capacity_(capacity) {}
  ~LineFileBase();

 private:
  // Why reading a line's bytes stopped.
  enum class LineStop : unsigned char { kLineEnd, kCtrlZ, kEnd, kFull };

  bool AtEndRefilling();
  LineStop ReadLineFilling(std::string& line, std::size_t most);
  std::uint64_t SkipLineFilling();
  LineFilePiece TakePieceFilling(std::string& spill, std::size_t most);
  void WriteFlushing(std::string_view text);
  void WriteLineEndFlushing();
  bool Fill();
  void SetEndMark();
  void MarkStops(std::size_t from);
  std::size_t NextStop(std::size_t from);
  std::size_t WholeLineEnd();
  bool Flush(LineFileOp op);
  void Open(TLineMode target);
  void Take(int fd, TLineMode target, const struct stat& st);
  void Release();
  void Let(LineFileOp op, int error);

  unsigned char* buffer_;
  std::uint64_t* stops_;       // reading: bit i set when buffer_[i] is an LF, CR or Ctrl-Z
  std::size_t marked_to_ = 0;  // stops_ holds the marks of the buffer's bytes up to here, from where they were needed
  std::size_t capacity_;
  std::size_t pos_ = 0;  // reading: next unread byte; writing: bytes waiting
  std::size_t end_ = 0;  // reading: valid bytes in the buffer
  int fd_ = -1;
  TLineMode mode_ = lmUnassigned;
  bool end_mark_ = false;  // the buffer holds only the end-of-data mark, not a Ctrl-Z of the file
  bool char_device_ = false;
  bool regular_ = false;
  bool owns_fd_ = true;  // false for a descriptor the caller keeps (LineFileWriteTo)
  bool wait_for_peer_ = false;
  const CancelFlag* cancel_ = nullptr;
  bool registered_ = false;  // (dev_, ino_) is in the table of files open for reading
  bool name_too_long_ = false;
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t size_ = 0;
  LineFileFailure failure_;
  std::size_t name_len_ = 0;
  char name_[kLineFileNameMax + 1] = {};
};

// The index of the first LF, CR or Ctrl-Z at or after `from`, or end_ when the buffer holds none.
inline std::size_t LineFileBase::NextStop(std::size_t from) {
  while (from < end_) {
    const std::size_t word = from / 64;
    // The bytes are marked a stretch at a time as the stops are looked for: of a block whose lines a loop found
    // itself (LineFileBuffered), only the lines it left.
    if ((word + 2) * 64 > marked_to_ && marked_to_ < end_) MarkStops(word * 64);
    const unsigned shift = from % 64;
    // Two words at once: a line shorter than 64 bytes always ends within them. Choosing the word by a
    // select rather than a branch keeps lines of mixed length from costing a misprediction each.
    const std::uint64_t low = stops_[word] >> shift;
    const std::uint64_t high = stops_[word + 1];
    const std::uint64_t bits = low != 0 ? low : high;
    const std::size_t base = low != 0 ? from : (word + 1) * 64;
    if (bits != 0) return base + static_cast<std::size_t>(__builtin_ctzll(bits));
    from = (word + 2) * 64;
  }
  return end_;
}

// Copies `n` bytes with a few fixed-size moves, overlapping at the tail: for the short runs of a line this
// costs less than a call into the library's copy.
inline void LineFileCopyBytes(unsigned char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n != 0) {
    to[0] = static_cast<unsigned char>(from[0]);
    to[n / 2] = static_cast<unsigned char>(from[n / 2]);
    to[n - 1] = static_cast<unsigned char>(from[n - 1]);
  }
}

// When the line at the read position lies whole in the buffer and ends in LF or CR LF: the index of that
// line end. Otherwise 0 (a line end at index 0 leaves an empty line, which the slow path reads as well).
inline std::size_t LineFileBase::WholeLineEnd() {
  if (mode_ != lmRead || pos_ >= end_) return 0;
  const std::size_t stop = NextStop(pos_);
  if (stop >= end_) return 0;
  const unsigned char b = buffer_[stop];
  if (b == 0x0A) return stop;
  if (b == 0x0D && stop + 1 < end_ && buffer_[stop + 1] == 0x0A) return stop;
  return 0;
}

// A record whose buffer holds `Capacity` bytes. Lines read and bytes written are the same for every capacity;
// only the size of the platform calls differs.
template <std::size_t Capacity>
class BasicLineFile : public LineFileBase {
  static_assert(Capacity >= 1);

 public:
  BasicLineFile() noexcept : LineFileBase(buffer_, Capacity, stops_) {}

 private:
  unsigned char buffer_[Capacity];
  std::uint64_t stops_[Capacity / 64 + 2];
};

using TLineFile = BasicLineFile<128>;

// Gives the record a name, kept byte for byte (not trimmed) until the next assign. A record that still holds
// a file releases it first (writing out what waits). Clears the failure indicator; a name longer than
// kLineFileNameMax sets it, and every later open of the record is refused.
void LineFileAssign(LineFileBase& file, std::string_view name);

// Opens the named file for reading from its first byte; a record that is open is closed first. Refused
// (the record stays lmClosed) for a missing name, a directory, no permission, a name holding a NUL byte.
// A FIFO waits for its writer or opens as empty input (LineFileWatch). Does nothing on a record never assigned.
void LineFileOpenRead(LineFileBase& file);

// Creates the named file for writing, or cuts an existing one to length 0. Refused, with nothing created or
// cut, when the file (or FIFO) is open for reading through any record of this program under any name
// (kCreateInUse; a character device is exempt), and for a directory or no permission. Does nothing on a
// record never assigned.
void LineFileCreate(LineFileBase& file);

// Opens the record for writing into `fd`, which the caller opened and keeps: close writes out what waits and
// lets go of the descriptor without closing it. The record keeps its name for the caller's messages.
void LineFileWriteTo(LineFileBase& file, int fd);

// How the record waits, from the next open on. With `wait_for_peer`, opening a FIFO waits for its other end,
// as `cat` does; without it (the default), a FIFO without a writer opens as empty input and one without a
// reader is refused (ENXIO). With a cancel flag, every wait (for a FIFO's peer, for a pipe's data or room) is
// one that a cancel request ends, and every block read or written first looks at the request: the record then
// fails with kCancelled, so that a read loop ends at once. The flag is the caller's and must outlive the use.
void LineFileWatch(LineFileBase& file, const CancelFlag* cancel, bool wait_for_peer);

// True when no line is left: the next byte is a Ctrl-Z or there is none, or the record is not open for
// reading. May read a block; never consumes a byte.
inline bool LineFileAtEnd(LineFileBase& file) {
  if (file.mode_ == lmRead && file.pos_ < file.end_) return file.buffer_[file.pos_] == 0x1A;
  return file.AtEndRefilling();
}

// Reads the line at the read position into `line` (replacing its content), leaving the line end unread.
// Empty for a record not open for reading.
inline void LineFileReadLine(LineFileBase& file, std::string& line) {
  if (const std::size_t stop = file.WholeLineEnd(); stop != 0) {
    line.assign(reinterpret_cast<const char*>(file.buffer_ + file.pos_), stop - file.pos_);
    file.pos_ = stop;
    return;
  }
  line.clear();
  file.ReadLineFilling(line, SIZE_MAX);
}

inline std::string LineFileReadLine(LineFileBase& file) {
  std::string line;
  LineFileReadLine(file, line);
  return line;
}

// Consumes the rest of the line up to and including its LF. Stops before a Ctrl-Z.
inline void LineFileSkipLine(LineFileBase& file) {
  // Read line leaves the read position on the line end: take LF or CR LF at once when the buffer holds it.
  if (file.mode_ == lmRead && file.pos_ < file.end_) {
    const unsigned char b = file.buffer_[file.pos_];
    if (b == 0x0A) {
      ++file.pos_;
      return;
    }
    if (b == 0x0D && file.pos_ + 1 < file.end_ && file.buffer_[file.pos_ + 1] == 0x0A) {
      file.pos_ += 2;
      return;
    }
  }
  file.SkipLineFilling();
}

// The next piece of the line at the read position: at most `most` bytes of it (at least 1), and, once the line
// ends, what LineFileSkipLine does after LineFileReadLine. The pieces of a line, taken until one ends it, are
// the bytes LineFileReadLine gives for it, whatever `most` is; between them the read position is inside the
// line, where LineFileAtEnd means nothing. The view points into the record (or into `spill`, when the line
// does not lie whole in the buffer) and stays valid until the next operation on the record.
inline LineFilePiece LineFileTakePiece(LineFileBase& file, std::string& spill, std::size_t most) {
  if (const std::size_t stop = file.WholeLineEnd(); stop != 0 && stop - file.pos_ <= most) {
    const std::string_view line(reinterpret_cast<const char*>(file.buffer_ + file.pos_), stop - file.pos_);
    file.pos_ = stop + (file.buffer_[stop] == 0x0A ? 1 : 2);
    return {line, true, 0};
  }
  return file.TakePieceFilling(spill, most);
}

// LineFileReadLine then LineFileSkipLine, without copying when the line lies whole in the buffer: the view
// points into the record (or into `spill`) and stays valid until the next operation on the record.
inline std::string_view LineFileTakeLine(LineFileBase& file, std::string& spill) {
  return LineFileTakePiece(file, spill, SIZE_MAX).text;
}

// The bytes read and not yet consumed, as the buffer holds them (CRs and Ctrl-Zs included): for a loop that takes
// whole lines from the buffer itself. Empty when the record is not open for reading or at the end of data; the
// view stays valid until the next operation on the record.
inline std::string_view LineFileBuffered(const LineFileBase& file) {
  if (file.mode_ != lmRead || file.end_mark_) return {};
  return {reinterpret_cast<const char*>(file.buffer_ + file.pos_), file.end_ - file.pos_};
}

// Consumes the first `n` bytes of LineFileBuffered: whole lines with their LF, which read line by line would
// have given as they stand (no Ctrl-Z among them, no CR but right before an LF).
inline void LineFileConsume(LineFileBase& file, std::size_t n) { file.pos_ += n; }

// Whether the output gets its text at every line end (a character device), not a buffer at a time.
inline bool LineFileWritesLineByLine(const LineFileBase& file) { return file.mode_ == lmWrite && file.char_device_; }

// Appends the bytes of `text` to the output. Nothing on a record not open for writing.
inline void LineFileWrite(LineFileBase& file, std::string_view text) {
  // Room for all of it without filling the buffer: nothing goes out yet.
  if (file.mode_ == lmWrite && text.size() < file.capacity_ - file.pos_) {
    LineFileCopyBytes(file.buffer_ + file.pos_, text.data(), text.size());
    file.pos_ += text.size();
    return;
  }
  file.WriteFlushing(text);
}

// Appends CR LF; a character device gets the waiting bytes at once.
inline void LineFileWriteLineEnd(LineFileBase& file) {
  // Room for both bytes without filling the buffer: nothing goes out yet.
  if (file.mode_ == lmWrite && !file.char_device_ && file.pos_ + 2 < file.capacity_) {
    file.buffer_[file.pos_] = '\r';
    file.buffer_[file.pos_ + 1] = '\n';
    file.pos_ += 2;
    return;
  }
  file.WriteLineEndFlushing();
}

// Writes out what waits and releases the file; the record keeps its name. When the last bytes cannot be
// written the file stays open, lmWrite, and those bytes are gone, so a second close releases it.
void LineFileClose(LineFileBase& file);

// The first failure since the last assign or open; false when there was none.
LineFileFailure LineFileError(const LineFileBase& file);

// Bytes delivered by the platform since the record was opened for reading.
std::uint64_t LineFileBytesRead(const LineFileBase& file);

// The size of the input when it is a regular file, taken at open.
std::optional<std::uint64_t> LineFileSize(const LineFileBase& file);

// When a Ctrl-Z of the file ended the data (LineFileAtEnd is true on it): how many bytes follow it. Reads a
// pipe on to its end; a regular file is measured. Nothing when the data ended otherwise.
std::optional<LineFileRest> LineFileRestAfterCtrlZ(LineFileBase& file);

}  // namespace textfile
