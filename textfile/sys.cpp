// SPDX-License-Identifier: MIT
#include "textfile/sys.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace textfile {

namespace {

// ---- POSIX --------------------------------------------------------------------------------------------------

int PosixOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags | O_CLOEXEC, mode); }

int PosixOpenAt(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags | O_CLOEXEC, mode);
}

// mkstemp relative to a folder descriptor and with a mode, which the library's mkstemp lacks: the mode lets the
// umask apply to a new output as it would to any new file, with no need to ask the process for its umask.
int PosixOpenTemp(int dir, char* name, mode_t mode) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t length = std::strlen(name);
  if (length < 6 || std::strcmp(name + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  char* letters = name + length - 6;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // No entropy yet (early at boot): the clock and the process still make names that rarely meet.
      random = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr)) ^
               static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15u;
    }
    for (std::size_t i = 0; i < 6; ++i, random /= sizeof kLetters - 1)
      letters[i] = kLetters[random % (sizeof kLetters - 1)];
    const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int PosixOpenAnonymous(const char* dir) {
  const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string name = std::string(dir) + "/.kestrelon-spool-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

ssize_t PosixRead(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t PosixWrite(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
ssize_t PosixCopy(int to, int from, std::size_t n) { return ::sendfile(to, from, nullptr, n); }
off_t PosixSeek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int PosixClose(int fd) { return ::close(fd); }
int PosixFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int PosixFstatAt(int dir, const char* name, struct stat* st, int flags) { return ::fstatat(dir, name, st, flags); }
int PosixAccess(int dir, const char* name, int mode) { return ::faccessat(dir, name, mode, AT_EACCESS); }
ssize_t PosixReadLink(const char* path, char* buf, std::size_t n) { return ::readlink(path, buf, n); }

int PosixFsType(const char* path, std::int64_t* type) {
  struct statfs fs {};
  if (::statfs(path, &fs) != 0) return -1;
  *type = static_cast<std::int64_t>(fs.f_type);
  return 0;
}

int PosixFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int PosixFsync(int fd) { return ::fsync(fd); }
int PosixFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixFchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int PosixRenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int PosixUnlinkAt(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }

int PosixSetNonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

int PosixPoll(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }
int PosixAllocate(int fd, off_t offset, off_t length) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length); }
int PosixStartWriteback(int fd, off_t offset, off_t n) {
  return ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
}
ssize_t PosixListAttributes(const char* path, char* list, std::size_t n) { return ::listxattr(path, list, n); }
ssize_t PosixGetAttribute(const char* path, const char* name, void* value, std::size_t n) {
  return ::getxattr(path, name, value, n);
}
int PosixSetAttribute(int fd, const char* name, const void* value, std::size_t n) {
  return ::fsetxattr(fd, name, value, n, 0);
}
ssize_t PosixReadFolder(int fd, void* buf, std::size_t n) { return ::syscall(SYS_getdents64, fd, buf, n); }
int PosixDup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int PosixIsTerminal(int fd) { return ::isatty(fd); }
int PosixGetFlags(int fd) { return ::fcntl(fd, F_GETFL); }

constexpr Sys kPosix = {
    PosixOpen,           PosixOpenAt,       PosixOpenTemp,       PosixOpenAnonymous, PosixRead,     PosixWrite,
    PosixCopy,           PosixSeek,         PosixClose,          PosixFstat,         PosixFstatAt,  PosixAccess,
    PosixReadLink,       PosixFsType,       PosixFtruncate,      PosixFsync,         PosixFchmod,   PosixFchown,
    PosixRenameAt,       PosixUnlinkAt,     PosixSetNonblocking, PosixPoll,          PosixAllocate, PosixStartWriteback,
    PosixListAttributes, PosixGetAttribute, PosixSetAttribute,   PosixReadFolder,    PosixDup,      PosixIsTerminal,
    PosixGetFlags,
};

std::atomic<const Sys*> g_current{&kPosix};

// The one place that retries a call interrupted by a signal.
template <class Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// How long one slice of a cancellable wait lasts: the longest a cancel request waits to be seen.
constexpr int kWaitSliceMs = 50;
// How often a FIFO without a reader is tried again.
constexpr int kReaderRetryMs = 50;

// Closes `fd`, keeping errno as it was, for the paths that already fail for another reason.
void CloseQuietly(int fd) {
  const int error = errno;
  SysClose(fd);
  errno = error;
}

// After an open with O_NONBLOCK: the kind of object, a folder refused, and the descriptor made blocking.
int Settle(int fd, struct stat* st) {
  if (SysFstat(fd, st) < 0) {
    CloseQuietly(fd);
    return -1;
  }
  if (S_ISDIR(st->st_mode)) {
    SysClose(fd);
    errno = EISDIR;
    return -1;
  }
  if (SysSetNonblocking(fd, false) < 0) {
    CloseQuietly(fd);
    return -1;
  }
  return fd;
}

// ---- stop signals -------------------------------------------------------------------------------------------

struct TemporarySlot {
  std::atomic<bool> taken{false};  // reserved by a thread, or in use
  std::atomic<bool> valid{false};  // dir and name are complete: the signal handler may use them
  int dir = -1;
  char name[256] = {};
};

// Enough for a full batch of files held for their commit (FolderSyncs) and the outputs being written.
constexpr int kTemporarySlots = 256;
TemporarySlot g_temporaries[kTemporarySlots];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int signal) {
  // Only async-signal-safe calls here, and the raw ones: the file goes whatever a test put in force.
  for (TemporarySlot& slot : g_temporaries) {
    if (slot.valid.load(std::memory_order_acquire)) ::unlinkat(slot.dir, slot.name, 0);
  }
  // The handler was reset on entry; the signal, held until the handler returns, then ends the process.
  ::raise(signal);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

const Sys& PosixSys() { return kPosix; }

const Sys& CurrentSys() { return *g_current.load(std::memory_order_acquire); }

const Sys* SetSys(const Sys* sys) { return g_current.exchange(sys ? sys : &kPosix, std::memory_order_acq_rel); }

int SysOpen(const char* path, int flags, mode_t mode) {
  return Retrying([&] { return CurrentSys().open(path, flags, mode); });
}

int SysOpenAt(int dir, const char* name, int flags, mode_t mode) {
  return Retrying([&] { return CurrentSys().openat(dir, name, flags, mode); });
}

int SysOpenTemp(int dir, char* name, mode_t mode) {
  // A try fills the template's last six bytes in; an interrupted one is tried again with the template as given.
  const std::string template_name(name);
  return Retrying([&] {
    std::memcpy(name, template_name.c_str(), template_name.size());
    return CurrentSys().open_temp(dir, name, mode);
  });
}

const char* SysTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir == nullptr || *dir == '\0' ? "/tmp" : dir;
}

int SysOpenAnonymous() {
  const char* const dir = SysTempFolder();
  return Retrying([&] { return CurrentSys().open_anonymous(dir); });
}

ssize_t SysReadSome(int fd, void* buf, std::size_t n) {
  return Retrying([&] { return CurrentSys().read(fd, buf, n); });
}

off_t SysSeek(int fd, off_t offset, int whence) { return CurrentSys().seek(fd, offset, whence); }

int SysFstat(int fd, struct stat* st) {
  return Retrying([&] { return CurrentSys().fstat(fd, st); });
}

int SysStat(const char* path, struct stat* st) { return SysStatAt(AT_FDCWD, path, st, 0); }

int SysLstat(const char* path, struct stat* st) { return SysStatAt(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW); }

int SysStatAt(int dir, const char* name, struct stat* st, int flags) {
  return Retrying([&] { return CurrentSys().fstatat(dir, name, st, flags); });
}

int SysAccessAt(int dir, const char* name, int mode) {
  return Retrying([&] { return CurrentSys().access(dir, name, mode); });
}

ssize_t SysReadLink(const char* path, char* buf, std::size_t n) {
  return Retrying([&] { return CurrentSys().readlink(path, buf, n); });
}

int SysFsType(const char* path, std::int64_t* type) {
  return Retrying([&] { return CurrentSys().fs_type(path, type); });
}

int SysTruncate(int fd, off_t length) {
  return Retrying([&] { return CurrentSys().ftruncate(fd, length); });
}

int SysSync(int fd) {
  return Retrying([&] { return CurrentSys().fsync(fd); });
}

int SysChmod(int fd, mode_t mode) {
  return Retrying([&] { return CurrentSys().fchmod(fd, mode); });
}

int SysChown(int fd, uid_t uid, gid_t gid) {
  return Retrying([&] { return CurrentSys().fchown(fd, uid, gid); });
}

int SysRenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return Retrying([&] { return CurrentSys().renameat(from_dir, from, to_dir, to); });
}

int SysUnlinkAt(int dir, const char* name) {
  return Retrying([&] { return CurrentSys().unlinkat(dir, name, 0); });
}

int SysSetNonblocking(int fd, bool on) {
  return Retrying([&] { return CurrentSys().set_nonblocking(fd, on); });
}

int SysDup(int fd) {
  return Retrying([&] { return CurrentSys().dup(fd); });
}

int SysAllocate(int fd, off_t offset, off_t length) {
  return Retrying([&] { return CurrentSys().allocate(fd, offset, length); });
}

void SysStartWriteback(int fd, off_t offset, off_t n) {
  Retrying([&] { return CurrentSys().start_writeback(fd, offset, n); });
}

int SysListFolder(int dir, std::vector<std::string>& names) {
  names.clear();
  alignas(8) char block[32768];
  for (;;) {
    const ssize_t got = Retrying([&] { return CurrentSys().read_folder(dir, block, sizeof block); });
    if (got < 0) return errno;
    if (got == 0) return 0;
    // Each record: inode (8 bytes), offset (8), its own length (2), type (1), then the NUL-ended name.
    for (ssize_t at = 0; at < got;) {
      unsigned short length = 0;
      std::memcpy(&length, block + at + 16, sizeof length);
      const char* name = block + at + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
      at += length;
    }
  }
}

int SysCopyAttributes(const char* from, int to, std::string* failed) {
  const Sys& sys = CurrentSys();
  std::string list;
  for (;;) {
    const ssize_t need = Retrying([&] { return sys.list_attributes(from, nullptr, 0); });
    if (need < 0) return errno == ENOTSUP ? 0 : errno;  // a file system without attributes: nothing to keep
    list.resize(static_cast<std::size_t>(need));
    const ssize_t got = Retrying([&] { return sys.list_attributes(from, list.data(), list.size()); });
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: the list grew meanwhile
  }
  std::string value;
  for (std::size_t at = 0; at < list.size(); at += std::strlen(list.c_str() + at) + 1) {
    const char* name = list.c_str() + at;
    if (failed != nullptr) *failed = name;
    ssize_t got = -1;
    while (got < 0) {
      const ssize_t need = Retrying([&] { return sys.get_attribute(from, name, nullptr, 0); });
      if (need < 0) break;
      value.resize(static_cast<std::size_t>(need));
      got = Retrying([&] { return sys.get_attribute(from, name, value.data(), value.size()); });
      if (got < 0 && errno != ERANGE) break;  // ERANGE: the value grew meanwhile
    }
    if (got < 0 && errno == ENODATA) continue;  // removed since the list was read
    if (got < 0) return errno;
    if (Retrying([&] { return sys.set_attribute(to, name, value.data(), static_cast<std::size_t>(got)); }) != 0)
      return errno;
  }
  if (failed != nullptr) failed->clear();
  return 0;
}

bool SysIsTerminal(int fd) { return CurrentSys().is_terminal(fd) == 1; }

int SysGetFlags(int fd) {
  return Retrying([&] { return CurrentSys().get_flags(fd); });
}

int SysClose(int fd) {
  if (CurrentSys().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int SysWriteAll(int fd, const void* data, std::size_t n) {
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t put = Retrying([&] { return CurrentSys().write(fd, bytes, n); });
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

int SysCopyAll(int to, int from, std::uint64_t size, std::uint64_t* moved) {
  std::uint64_t ignored = 0;
  std::uint64_t& done = moved != nullptr ? *moved : ignored;
  done = 0;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  while (size > 0) {
    const ssize_t got = Retrying([&] { return CurrentSys().copy(to, from, std::min<std::uint64_t>(size, kChunk)); });
    if (got == 0) return EIO;
    if (got < 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
      break;  // the kernel cannot copy between these two (an output opened for appending, say)
    }
    size -= static_cast<std::uint64_t>(got);
    done += static_cast<std::uint64_t>(got);
  }
  const std::unique_ptr<char[]> block(size > 0 ? new char[kChunk] : nullptr);
  while (size > 0) {
    const ssize_t got = SysReadSome(from, block.get(), std::min<std::uint64_t>(size, kChunk));
    if (got < 0) return errno;
    if (got == 0) return EIO;
    // A write that fails after taking part of the block leaves an unknown part of it: it counts as taken.
    if (const int error = SysWriteAll(to, block.get(), static_cast<std::size_t>(got)); error != 0) {
      done += 1;
      return error;
    }
    size -= static_cast<std::uint64_t>(got);
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

int SysWaitReady(int fd, short events, const CancelFlag* cancel, int timeout_ms) {
  for (;;) {
    if (CancelRequested(cancel)) return ECANCELED;
    int slice = cancel != nullptr ? kWaitSliceMs : -1;
    if (timeout_ms >= 0 && (slice < 0 || timeout_ms < slice)) slice = timeout_ms;
    pollfd wait{fd, events, 0};
    const int ready = CurrentSys().poll(&wait, 1, slice);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
    if (ready == 0 && timeout_ms >= 0 && (timeout_ms -= slice) <= 0) return ETIMEDOUT;
  }
}

int SysPause(int ms, const CancelFlag* cancel) {
  while (ms > 0) {
    if (CancelRequested(cancel)) return ECANCELED;
    const int slice = ms < kWaitSliceMs ? ms : kWaitSliceMs;
    CurrentSys().poll(nullptr, 0, slice);
    ms -= slice;
  }
  return CancelRequested(cancel) ? ECANCELED : 0;
}

int SysLowerThreadPriority(int steps) {
  // On Linux the nice value belongs to each thread, named by its own id.
  const id_t self = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (now == -1 && errno != 0) return errno;
  return ::setpriority(PRIO_PROCESS, self, std::min(now + steps, 19)) == 0 ? 0 : errno;
}

int SysOpenForReading(const char* path, const CancelFlag* cancel, bool wait_for_writer, struct stat* st) {
  // Without O_NONBLOCK the open itself would wait for a FIFO's writer, beyond the reach of a cancel request.
  const int fd = SysOpen(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (SysFstat(fd, st) < 0) {
    CloseQuietly(fd);
    return -1;
  }
  if (S_ISFIFO(st->st_mode) && wait_for_writer) {
    // A FIFO that never had a writer reports nothing; data or a writer that came and went make it ready.
    if (const int error = SysWaitReady(fd, POLLIN, cancel); error != 0) {
      SysClose(fd);
      errno = error;
      return -1;
    }
  }
  return Settle(fd, st);
}

int SysOpenForWriting(const char* path, int flags, const CancelFlag* cancel, bool wait_for_reader, struct stat* st) {
  for (;;) {
    const int fd = SysOpen(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | flags, 0666);
    if (fd >= 0) return Settle(fd, st);
    // A FIFO without a reader refuses a non-blocking open; the only way to wait for one is to try again.
    if (errno != ENXIO || !wait_for_reader) return -1;
    if (const int error = SysPause(kReaderRetryMs, cancel); error != 0) {
      errno = error;
      return -1;
    }
  }
}

void CatchStopSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  stop.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&stop.sa_mask);
  for (const int s : kStopSignals) sigaddset(&stop.sa_mask, s);
  for (const int s : kStopSignals) ::sigaction(s, &stop, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int RegisterTemporary(int dir, const char* name) {
  if (std::strlen(name) >= sizeof TemporarySlot::name) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    TemporarySlot& slot = g_temporaries[i];
    if (slot.taken.exchange(true, std::memory_order_acq_rel)) continue;
    slot.dir = dir;
    std::strcpy(slot.name, name);
    slot.valid.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kTemporarySlots) return;
  g_temporaries[slot].valid.store(false, std::memory_order_release);
  g_temporaries[slot].taken.store(false, std::memory_order_release);
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t stop = StopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &stop, &old_);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace textfile
