// SPDX-License-Identifier: MIT
#pragma once
// A regular file read ahead on a thread of its own: while the caller converts and writes what it took, the next
// blocks are copied out of the page cache beside it, so that the copy runs beside that work instead of between it.
// The file is read in large blocks, so that the two threads hand over seldom, and taken in pieces of the
// caller's size, in the file's order. Where no thread can be started, or a test has its own Sys in force, each
// piece is read when it is asked for, by one read of at most its size, as the caller would read it.
//
//   ReadAhead ahead(fd, cancel);
//   for (ReadAhead::Piece p = ahead.Next(256 << 10); p.size > 0; p = ahead.Next(256 << 10)) ... p.data ...
//   ... and p.error (an errno) when a read failed
//
// Also here: memory for large buffers, in huge pages where the system gives them.

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "textfile/sys.h"

namespace textfile {

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

// `size` bytes, not cleared: a large buffer in whole huge pages where the system gives them, which costs one page
// fault per 2 MiB instead of one per 4 KiB. Throws std::bad_alloc when there is no memory.
Buffer NewBuffer(std::size_t size);

class ReadAhead {
 public:
  // The bytes of one read and the reads before it: this many at most are read at once and held ahead.
  static constexpr std::size_t kBlock = std::size_t{512} << 10;
  static constexpr std::size_t kSlots = 4;  // the one the caller takes from, and three read ahead

  struct Piece {
    char* data = nullptr;
    std::size_t size = 0;  // 0 at the end of the file, and with an error
    int error = 0;         // the errno of a read that failed; ECANCELED for a cancel request
  };

  // Reads `fd` from its position. The descriptor stays the caller's and must stay open until the ReadAhead is
  // gone; no one else reads it meanwhile. A cancel request ends the reading.
  ReadAhead(int fd, const CancelFlag* cancel);
  // Stops the reading; the position of `fd` is then anywhere past the bytes taken.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next bytes of the file, at most `most` (at least 1) of them. They are the caller's (to read and to write
  // over) until the next call. After the end or an error, every later call gives the same again.
  Piece Next(std::size_t most);

 private:
  Piece Read(std::size_t slot, std::size_t most);
  Piece NextBlock();
  void Run();

  const int fd_;
  const CancelFlag* const cancel_;
  Buffer buffers_;  // kSlots blocks
  Piece blocks_[kSlots];
  Piece current_;  // what is left of the block the caller takes from
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;  // blocks read so far
  std::size_t taken_ = 0;   // blocks the caller took from
  std::size_t freed_ = 0;   // blocks the caller is done with (all it took but the last)
  bool ended_ = false;      // the reading has ended: the last block read is the end or an error
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace textfile
