// SPDX-License-Identifier: MIT
#pragma once
// A Sys that passes every call to POSIX while counting calls per operation, and makes the ones a test picks
// fail: with an errno, or, for reads and writes, with a short or a zero count. Installed while it lives.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "textfile/sys.h"

namespace testsupport {

// The operations a test can count and fail. Opens are told apart by what they open for.
enum class Call : int {
  kOpenRead,  // open or openat for reading (a folder included)
  kCreate,    // open or openat for writing, a temporary file beside an output, an unnamed one
  kRead,
  kWrite,
  kCopy,  // sendfile
  kClose,
  kKind,  // fstat, and stat or lstat by name
  kTruncate,
  kSync,
  kChmod,
  kChown,
  kRename,
  kUnlink,
  kAccess,      // whether this process may write a file
  kAllocate,    // fallocate
  kAttributes,  // an extended attribute given to a file (fsetxattr)
  kCount
};

inline const char* CallName(Call call) {
  static const char* const kNames[] = {"open-read", "create",   "read",     "write",     "copy",  "close",
                                       "kind",      "truncate", "fsync",    "chmod",     "chown", "rename",
                                       "unlink",    "access",   "allocate", "attributes"};
  return kNames[static_cast<int>(call)];
}

// What a failing call does.
enum class Effect : unsigned char {
  kError,  // fails with the rule's errno
  kShort,  // read, write, copy: moves half of what was asked (at least one byte), as a signal cutting it short
  kZero,   // write: takes nothing, as a device that has no room and says nothing
};

struct FailRule {
  Call call;
  int first;  // 1-based number of the first call of that operation to fail
  int times;  // how many calls fail from there on (large for "from then on")
  Effect effect;
  int error;  // errno for kError
};

class FakeSys {
 public:
  FakeSys() : previous_(textfile::SetSys(&table_)) { current_ = this; }
  ~FakeSys() {
    textfile::SetSys(previous_);
    current_ = nullptr;
  }
  FakeSys(const FakeSys&) = delete;
  FakeSys& operator=(const FakeSys&) = delete;

  void Fail(Call call, int first, int error, int times = 1) {
    rules_.push_back({call, first, times, Effect::kError, error});
  }
  void Cut(Call call, int first, Effect effect, int times = 1) { rules_.push_back({call, first, times, effect, 0}); }
  int count(Call call) const { return counts_[static_cast<int>(call)]; }
  // Whether a rule made some call fail.
  bool fired() const { return fired_; }
  // Sizes handed to write, one entry per call.
  const std::vector<std::size_t>& writes() const { return writes_; }
  // Caps how many bytes one write call takes, to exercise short writes.
  void LimitWrites(std::size_t most) { write_limit_ = most; }

 private:
  // The rule for this call, if it is to fail (errno set for kError).
  static const FailRule* Rule(Call call) {
    FakeSys& f = *current_;
    const int n = ++f.counts_[static_cast<int>(call)];
    for (const FailRule& r : f.rules_) {
      if (r.call == call && n >= r.first && n < r.first + r.times) {
        f.fired_ = true;
        errno = r.error;
        return &r;
      }
    }
    return nullptr;
  }
  static bool Fails(Call call) { return Rule(call) != nullptr; }
  // A count for a read, write or copy of `n` bytes: -1 (kError), or how many to move.
  static ssize_t Moved(const FailRule* rule, std::size_t n) {
    if (rule == nullptr) return static_cast<ssize_t>(n);
    switch (rule->effect) {
      case Effect::kError:
        return -1;
      case Effect::kShort:
        return static_cast<ssize_t>(std::max<std::size_t>(n / 2, 1));
      case Effect::kZero:
        return 0;
    }
    return -1;
  }
  static Call OpenCall(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) ? Call::kOpenRead : Call::kCreate;
  }

  static int Open(const char* path, int flags, mode_t mode) {
    return Fails(OpenCall(flags)) ? -1 : textfile::PosixSys().open(path, flags, mode);
  }
  static int OpenAt(int dir, const char* name, int flags, mode_t mode) {
    return Fails(OpenCall(flags)) ? -1 : textfile::PosixSys().openat(dir, name, flags, mode);
  }
  static int OpenTemp(int dir, char* name, mode_t mode) {
    return Fails(Call::kCreate) ? -1 : textfile::PosixSys().open_temp(dir, name, mode);
  }
  static int OpenAnonymous(const char* dir) {
    return Fails(Call::kCreate) ? -1 : textfile::PosixSys().open_anonymous(dir);
  }
  static ssize_t Read(int fd, void* buf, std::size_t n) {
    const ssize_t most = Moved(Rule(Call::kRead), n);
    return most <= 0 ? most : textfile::PosixSys().read(fd, buf, static_cast<std::size_t>(most));
  }
  static ssize_t Write(int fd, const void* buf, std::size_t n) {
    current_->writes_.push_back(n);
    const ssize_t most = Moved(Rule(Call::kWrite), std::min(n, current_->write_limit_));
    return most <= 0 ? most : textfile::PosixSys().write(fd, buf, static_cast<std::size_t>(most));
  }
  static ssize_t Copy(int to, int from, std::size_t n) {
    const FailRule* rule = Rule(Call::kCopy);
    // A copy that moves nothing means the end of its input: a zero count is no fault a copy can show.
    if (rule != nullptr && rule->effect == Effect::kZero) rule = nullptr;
    const ssize_t most = Moved(rule, n);
    return most < 0 ? most : textfile::PosixSys().copy(to, from, static_cast<std::size_t>(most));
  }
  static int Close(int fd) {
    const bool fails = Fails(Call::kClose);
    textfile::PosixSys().close(fd);  // the descriptor is gone either way, as on Linux
    return fails ? -1 : 0;
  }
  static int Fstat(int fd, struct stat* st) { return Fails(Call::kKind) ? -1 : textfile::PosixSys().fstat(fd, st); }
  static int FstatAt(int dir, const char* name, struct stat* st, int flags) {
    return Fails(Call::kKind) ? -1 : textfile::PosixSys().fstatat(dir, name, st, flags);
  }
  static int Ftruncate(int fd, off_t length) {
    return Fails(Call::kTruncate) ? -1 : textfile::PosixSys().ftruncate(fd, length);
  }
  static int Fsync(int fd) { return Fails(Call::kSync) ? -1 : textfile::PosixSys().fsync(fd); }
  static int Fchmod(int fd, mode_t mode) { return Fails(Call::kChmod) ? -1 : textfile::PosixSys().fchmod(fd, mode); }
  static int Fchown(int fd, uid_t uid, gid_t gid) {
    return Fails(Call::kChown) ? -1 : textfile::PosixSys().fchown(fd, uid, gid);
  }
  static int RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
    return Fails(Call::kRename) ? -1 : textfile::PosixSys().renameat(from_dir, from, to_dir, to);
  }
  static int UnlinkAt(int dir, const char* name, int flags) {
    return Fails(Call::kUnlink) ? -1 : textfile::PosixSys().unlinkat(dir, name, flags);
  }
  static int Access(int dir, const char* name, int mode) {
    return Fails(Call::kAccess) ? -1 : textfile::PosixSys().access(dir, name, mode);
  }

  static int Allocate(int fd, off_t offset, off_t length) {
    return Fails(Call::kAllocate) ? -1 : textfile::PosixSys().allocate(fd, offset, length);
  }
  static int SetAttribute(int fd, const char* name, const void* value, std::size_t n) {
    return Fails(Call::kAttributes) ? -1 : textfile::PosixSys().set_attribute(fd, name, value, n);
  }

  static inline FakeSys* current_ = nullptr;
  textfile::Sys table_ = [] {
    textfile::Sys t = textfile::PosixSys();
    t.open = Open;
    t.openat = OpenAt;
    t.open_temp = OpenTemp;
    t.open_anonymous = OpenAnonymous;
    t.read = Read;
    t.write = Write;
    t.copy = Copy;
    t.close = Close;
    t.fstat = Fstat;
    t.fstatat = FstatAt;
    t.ftruncate = Ftruncate;
    t.fsync = Fsync;
    t.fchmod = Fchmod;
    t.fchown = Fchown;
    t.renameat = RenameAt;
    t.unlinkat = UnlinkAt;
    t.access = Access;
    t.allocate = Allocate;
    t.set_attribute = SetAttribute;
    return t;
  }();
  const textfile::Sys* previous_;
  std::vector<FailRule> rules_;
  int counts_[static_cast<int>(Call::kCount)] = {};
  bool fired_ = false;
  std::vector<std::size_t> writes_;
  std::size_t write_limit_ = static_cast<std::size_t>(-1);
};

}  // namespace testsupport
