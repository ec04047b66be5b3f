// SPDX-License-Identifier: MIT
#pragma once
// The seam under every file operation of the program: the only code that names POSIX calls.
//
// Every platform call goes through the Sys in force, one plain function per operation. The default is POSIX;
// a test installs its own to fail any single call with a chosen errno, return short or zero counts, or count
// calls. Calls report failure the POSIX way: -1 with errno set.
//
// Below the table are the calls as the rest of the program makes them: EINTR retried in one place (never for
// close), a write that completes or says why not, waits on pipes that a cancel request can end, and the
// process-wide handling of the signals that stop the tool.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textfile {

struct Sys {
  // Every descriptor is opened close-on-exec; names are relative to the working folder or to `dir`.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  // Creates a new file in `dir` whose name is `name` with its last six bytes ("XXXXXX") replaced by letters
  // that make it unique, as mkstemp does; the file gets `mode` less the umask and is open for reading and writing.
  int (*open_temp)(int dir, char* name, mode_t mode);
  // An unnamed temporary file in the folder `dir`, open for reading and writing; it goes when it is closed.
  int (*open_anonymous)(const char* dir);
  ssize_t (*read)(int fd, void* buf, std::size_t n);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  // Copies up to `n` bytes from the position of `from` to `to` inside the kernel (sendfile); fails with
  // EINVAL or ENOSYS where the kernel cannot, and the caller then reads and writes.
  ssize_t (*copy)(int to, int from, std::size_t n);
  off_t (*seek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  // stat (flags 0) or lstat (AT_SYMLINK_NOFOLLOW) of `name` in `dir` (AT_FDCWD: the working folder).
  int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
  // Whether this process may access `name` in `dir` as its effective user (faccessat with AT_EACCESS).
  int (*access)(int dir, const char* name, int mode);
  ssize_t (*readlink)(const char* path, char* buf, std::size_t n);
  // Sets `*type` to the type of file system that holds `path` (statfs's f_type).
  int (*fs_type)(const char* path, std::int64_t* type);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t uid, gid_t gid);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlinkat)(int dir, const char* name, int flags);
  // Turns O_NONBLOCK on or off (fcntl).
  int (*set_nonblocking)(int fd, bool on);
  int (*poll)(pollfd* fds, nfds_t n, int timeout_ms);
  // Reserves the disk blocks of bytes [offset, offset + length) of `fd` without changing its size (fallocate,
  // keeping the size); EOPNOTSUPP where the file system cannot reserve.
  int (*allocate)(int fd, off_t offset, off_t length);
  // Starts writing back bytes [offset, offset + n) of `fd` without waiting for them (sync_file_range).
  int (*start_writeback)(int fd, off_t offset, off_t n);
  // The names of the extended attributes of `path` (the ACL included), each ended by a NUL (listxattr); with
  // n == 0, the size the list needs.
  ssize_t (*list_attributes)(const char* path, char* list, std::size_t n);
  // The value of the attribute `name` of `path` (getxattr); with n == 0, the size the value needs.
  ssize_t (*get_attribute)(const char* path, const char* name, void* value, std::size_t n);
  // Gives the file open as `fd` the attribute `name` (fsetxattr).
  int (*set_attribute)(int fd, const char* name, const void* value, std::size_t n);
  // Reads entries of the folder open as `fd` into `buf` as struct linux_dirent64 records (getdents64); 0 at
  // the end.
  ssize_t (*read_folder)(int fd, void* buf, std::size_t n);
  // A second descriptor for what `fd` is open on, close-on-exec (fcntl F_DUPFD_CLOEXEC).
  int (*dup)(int fd);
  // 1 when `fd` is a terminal, else 0 (isatty).
  int (*is_terminal)(int fd);
  // The status flags `fd` is open with, O_APPEND among them (fcntl F_GETFL).
  int (*get_flags)(int fd);
};

// The POSIX calls.
const Sys& PosixSys();

// The Sys that the program uses now; PosixSys() unless a test replaced it.
const Sys& CurrentSys();

// Puts `sys` in force for the whole process (nullptr restores POSIX) and gives the one it replaces. The caller
// keeps `sys` alive while it is in force.
const Sys* SetSys(const Sys* sys);

// ---- The calls as the program makes them ---------------------------------------------------------------------
// Each goes through CurrentSys(), retries EINTR and reports failure as -1 with errno (or as the errno itself
// where it says so). EINTR is never reported.

// A request to give up, set from another thread (the window's Cancel) and looked at by every wait and block.
using CancelFlag = std::atomic<bool>;

inline bool CancelRequested(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

int SysOpen(const char* path, int flags, mode_t mode = 0);
int SysOpenAt(int dir, const char* name, int flags, mode_t mode = 0);
int SysOpenTemp(int dir, char* name, mode_t mode);
// The folder for temporary files: $TMPDIR, or /tmp when it is unset or empty.
const char* SysTempFolder();
// An unnamed temporary file in SysTempFolder().
int SysOpenAnonymous();
ssize_t SysReadSome(int fd, void* buf, std::size_t n);
off_t SysSeek(int fd, off_t offset, int whence);
int SysFstat(int fd, struct stat* st);
int SysStat(const char* path, struct stat* st);
int SysLstat(const char* path, struct stat* st);
int SysStatAt(int dir, const char* name, struct stat* st, int flags);
int SysAccessAt(int dir, const char* name, int mode);
ssize_t SysReadLink(const char* path, char* buf, std::size_t n);
int SysFsType(const char* path, std::int64_t* type);
int SysTruncate(int fd, off_t length);
int SysSync(int fd);
int SysChmod(int fd, mode_t mode);
int SysChown(int fd, uid_t uid, gid_t gid);
int SysRenameAt(int from_dir, const char* from, int to_dir, const char* to);
int SysUnlinkAt(int dir, const char* name);
int SysSetNonblocking(int fd, bool on);
int SysDup(int fd);
bool SysIsTerminal(int fd);
int SysGetFlags(int fd);
int SysAllocate(int fd, off_t offset, off_t length);
// Starts the writeback of bytes [offset, offset + n) and gives nothing back: it only makes a later sync shorter.
void SysStartWriteback(int fd, off_t offset, off_t n);

// The names in the folder open as `dir` ("." and ".." left out), in the order the folder gives them. Gives 0 or
// the errno.
int SysListFolder(int dir, std::vector<std::string>& names);

// Gives the file open as `to` every extended attribute of the file `from` (its POSIX ACL, user.*, security.*
// and the rest). Gives 0 or the errno of the first attribute that could not be read or set (an attribute of
// the trusted.* or security.* kind that this process may not set included); `*failed` then names it.
int SysCopyAttributes(const char* from, int to, std::string* failed = nullptr);

// Releases the descriptor. Gives 0 or the errno of the failure; an interrupted close counts as done, since the
// descriptor is gone either way and closing it again could close another one.
int SysClose(int fd);

// Hands all `n` bytes to `fd`, however many calls that takes. Gives 0 or the errno of the failure; a write that
// takes no byte counts as a full device (ENOSPC), so it can never loop for ever.
int SysWriteAll(int fd, const void* data, std::size_t n);

// Copies `size` bytes from the position of `from` into `to`; an end of `from` before them is EIO. Gives 0 or the
// errno of the failure; `*moved` (when given) counts the bytes that reached `to`.
int SysCopyAll(int to, int from, std::uint64_t size, std::uint64_t* moved = nullptr);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); a hang-up or an error counts as ready, so that the
// next read or write tells what happened. With a cancel flag, waits in short slices and gives ECANCELED once
// cancel is requested. Gives up after `timeout_ms` (when not negative) with ETIMEDOUT. Gives 0 or the errno.
int SysWaitReady(int fd, short events, const CancelFlag* cancel, int timeout_ms = -1);

// Waits `ms` milliseconds, or less when cancel is requested meanwhile. Gives 0, or ECANCELED.
int SysPause(int ms, const CancelFlag* cancel);

// Makes the calling thread give way when the processors are busy: its nice value goes up by `steps` (to at most
// 19), so that the process's other threads, which keep theirs, are served first; the threads it starts afterwards
// take the new value. Gives 0 or the errno.
int SysLowerThreadPriority(int steps);

// Opens `path` for reading, as `cat` does: a FIFO waits for its writer (when `wait_for_writer`), but through a
// wait that `cancel` can end with ECANCELED; without waiting, a FIFO without a writer opens as empty input.
// Never becomes the controlling terminal. Fills `*st` with what was opened; the descriptor blocks afterwards.
int SysOpenForReading(const char* path, const CancelFlag* cancel, bool wait_for_writer, struct stat* st);

// Opens `path` for writing, without cutting it; `flags` may add O_APPEND, or O_CREAT (mode 0666 less the umask)
// and O_EXCL. A FIFO waits for its reader (when `wait_for_reader`), through a wait that `cancel` can end;
// without waiting, one without a reader fails with ENXIO. A folder fails with EISDIR. Fills `*st` with what was
// opened; the descriptor blocks afterwards.
int SysOpenForWriting(const char* path, int flags, const CancelFlag* cancel, bool wait_for_reader, struct stat* st);

// ---- The signals that stop the tool --------------------------------------------------------------------------

// The tool's signal handling: SIGINT, SIGTERM and SIGHUP remove every temporary file registered below and then
// end the process by the same signal (the shell sees 128 + its number); SIGPIPE and SIGXFSZ are ignored, so a
// closed pipe or the file-size limit comes back as EPIPE or EFBIG and is reported.
void CatchStopSignals();

// A temporary file that a stop signal removes: `name` in the folder open as `dir`. Gives a slot to forget it by,
// or -1 when every slot is taken (the file is then only removed by the program itself).
int RegisterTemporary(int dir, const char* name);
void ForgetTemporary(int slot);

// Holds back the stop signals of this thread while it lives, so that a step that must not be cut in two (a
// temporary file made and registered, a file copied into place) is not; a signal that came meanwhile is acted
// on when it goes.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t old_;  // the thread's signal mask before
};

}  // namespace textfile
