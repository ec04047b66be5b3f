#include "textfile/sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// O_NONBLOCK keeps a FIFO from stalling the open; reads and writes afterwards block as usual.
int OpenNonblocking(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int PosixOpenRead(const char* path) { return OpenNonblocking(path, O_RDONLY); }

int PosixCreate(const char* path, bool exclusive) {
  return OpenNonblocking(path, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0));
}

ssize_t PosixRead(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t PosixWrite(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
int PosixClose(int fd) { return ::close(fd); }
int PosixKind(int fd, struct stat* st) { return ::fstat(fd, st); }
int PosixTruncate(int fd) { return ::ftruncate(fd, 0); }

constexpr Sys kPosix = {PosixOpenRead, PosixCreate, PosixRead, PosixWrite, PosixClose, PosixKind, PosixTruncate};

std::atomic<const Sys*> g_current{&kPosix};

}  // namespace

const Sys& PosixSys() { return kPosix; }

const Sys& CurrentSys() { return *g_current.load(std::memory_order_acquire); }

const Sys* SetSys(const Sys* sys) { return g_current.exchange(sys ? sys : &kPosix, std::memory_order_acq_rel); }
