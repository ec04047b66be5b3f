// SPDX-License-Identifier: MIT
#include "textfile/replacing_output.h"

#include <fcntl.h>
#include <linux/magic.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "textfile/open_files.h"

namespace textfile {

namespace {

// Links followed before a name counts as a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;
// The longest name of a folder entry.
constexpr std::size_t kNameMax = 255;
constexpr std::string_view kTempTail = ".kestrelon-XXXXXX";
// How much text a file being replaced gets before its writeback is started.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.kestrelon-XXXXXX", with NAME cut short (at a character's start) where the whole would pass the longest
// name a folder takes: a valid output name never fails for its temporary file's name.
std::string TempNameFor(const std::string& base) {
  std::size_t keep = std::min(base.size(), kNameMax - 1 - kTempTail.size());
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  std::string name(".");
  name.append(base, 0, keep).append(kTempTail);
  return name;
}

// A name in a folder of the process file system: an open descriptor of some process (/proc/self/fd/1, and
// /dev/stdout or /dev/fd/1, which lead there).
bool InProcFolder(const std::string& path) {
  std::int64_t type = 0;
  return SysFsType(FolderOf(path).c_str(), &type) == 0 && type == PROC_SUPER_MAGIC;
}

// The descriptor number a name in such a folder ends in, when it is this process's own descriptor on the same
// object; -1 otherwise.
int OwnDescriptor(const std::string& path) {
  const std::string base = BaseOf(path);
  if (base.empty() || base.size() > 6 ||
      !std::all_of(base.begin(), base.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  const int number = std::stoi(base);
  struct stat mine {};
  struct stat named {};
  if (SysFstat(number, &mine) != 0 || SysStat(path.c_str(), &named) != 0) return -1;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino ? number : -1;
}

// Errors after which a file that cannot be replaced beside itself is copied over in place instead.
bool CopyOverHelps(int error) { return error == EACCES || error == EPERM || error == ENAMETOOLONG; }
bool CopyOverHelpsRename(int error) { return CopyOverHelps(error) || error == EBUSY || error == EXDEV; }

}  // namespace

void FolderSyncs::Add(int dir) {
  struct stat st {};
  if (SysFstat(dir, &st) != 0) {
    SysSync(dir);  // cannot be told apart from the others: synced now
    return;
  }
  const std::pair key{st.st_dev, st.st_ino};
  if (std::any_of(folders_.begin(), folders_.end(), [&](const auto& f) { return f.first == key; })) return;
  const int own = SysDup(dir);
  if (own < 0) {
    SysSync(dir);
    return;
  }
  folders_.emplace_back(key, own);
  // Descriptors are not held without end: a folder renamed in again later is then synced again later.
  if (folders_.size() >= kFoldersMost) SyncFolders();
}

void FolderSyncs::Hold(ReplacingOutput&& output) {
  held_.emplace_back(held_so_far_++, std::move(output));
  if (held_.size() >= kHeldMost) CommitHeld();
}

void FolderSyncs::CommitHeld() {
  // All the texts first. Their writeback was started at each commit, so a sync mostly waits: for the disk's
  // cache to be flushed, which takes a millisecond or more on a busy disk. Syncs that wait together are served
  // by one flush, so they are made from several threads at once, each taking the next file held. Under a test's
  // seam they are made one by one, in the order held, so that what the seam sees does not change from run to run.
  const std::size_t threads = &CurrentSys() == &PosixSys() ? std::min(kSyncThreads, held_.size()) : 0;
  if (threads > 1) {
    std::atomic<std::size_t> next{0};
    const auto sync_next = [&] {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < held_.size();)
        held_[i].second.SyncText();
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(sync_next);
    sync_next();
    for (std::thread& helper : helpers) helper.join();
  } else {
    for (auto& [number, output] : held_) output.SyncText();
  }
  for (auto& [number, output] : held_) {
    if (output.Commit() != 0) failures_.push_back({number, std::move(output)});
  }
  held_.clear();
}

void FolderSyncs::SyncAll() {
  CommitHeld();
  SyncFolders();
}

void FolderSyncs::SyncFolders() {
  for (const auto& [key, fd] : folders_) {
    SysSync(fd);
    SysClose(fd);
  }
  folders_.clear();
}

int ResolveOutputName(std::string_view name, OutputTarget& target) {
  target = {};
  if (name.empty()) return ENOENT;
  if (std::memchr(name.data(), 0, name.size()) != nullptr) return EINVAL;
  std::string path(name);
  for (int hops = 0;; ++hops) {
    if (InProcFolder(path)) {
      target.descriptor = true;
      target.fd_number = OwnDescriptor(path);
      break;
    }
    struct stat st {};
    if (SysLstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // the end of the chain, made by the write
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinks) return ELOOP;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = SysReadLink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (n == 0 || static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<std::size_t>(n));
    if (link.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) link.insert(0, path, 0, slash + 1);
    }
    path = std::move(link);
  }
  target.path = std::move(path);
  return 0;
}

ReplacingOutput& ReplacingOutput::operator=(ReplacingOutput&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  cancel_ = other.cancel_;
  folder_syncs_ = other.folder_syncs_;
  way_ = other.way_;
  existed_ = other.existed_;
  stream_ = other.stream_;
  cut_before_copy_ = other.cut_before_copy_;
  overwritten_ = other.overwritten_;
  streamed_ = other.streamed_;
  owns_out_ = other.owns_out_;
  held_ = other.held_;
  synced_ = other.synced_;
  out_fd_ = other.out_fd_;
  dir_fd_ = other.dir_fd_;
  temp_fd_ = other.temp_fd_;
  signal_slot_ = other.signal_slot_;
  temp_name_ = std::move(other.temp_name_);
  base_ = std::move(other.base_);
  target_ = std::move(other.target_);
  old_copy_ = std::move(other.old_copy_);
  old_size_ = other.old_size_;
  cut_back_to_ = other.cut_back_to_;
  written_ = other.written_;
  writeback_from_ = other.writeback_from_;
  step_ = other.step_;
  error_ = other.error_;
  // What the other one had is this one's now: closing it closes nothing and removes nothing.
  other.way_ = Way::kNone;
  other.out_fd_ = other.dir_fd_ = other.temp_fd_ = other.signal_slot_ = -1;
  other.cut_back_to_ = -1;
  other.owns_out_ = other.overwritten_ = other.streamed_ = false;
  other.temp_name_.clear();
  other.old_copy_.clear();
  return *this;
}

int ReplacingOutput::Fail(OutputStep step, int error) {
  step_ = step;
  error_ = error;
  Discard();
  return error;
}

int ReplacingOutput::Open(std::string_view name, const OutputOptions& options) {
  Reset(options);
  OutputTarget target;
  if (const int error = ResolveOutputName(name, target); error != 0) return Fail(OutputStep::kCreate, error);
  struct stat old {};
  if (target.descriptor) {
    existed_ = true;
    owns_out_ = true;
    // Through this process's own descriptor its position and append mode hold; another process's is only added
    // to, so that nothing it holds is written over.
    out_fd_ = target.fd_number >= 0
                  ? SysDup(target.fd_number)
                  : SysOpenForWriting(target.path.c_str(), O_APPEND, cancel_, options.wait_for_reader, &old);
    if (out_fd_ < 0 || SysFstat(out_fd_, &old) != 0) return Fail(OutputStep::kCreate, errno);
    return InPlace(old, options);
  }
  if (SysStat(target.path.c_str(), &old) != 0) {
    if (errno != ENOENT) return Fail(OutputStep::kCreate, errno);
    return OpenBeside(target.path, old);
  }
  existed_ = true;
  if (S_ISDIR(old.st_mode)) return Fail(OutputStep::kCreate, EISDIR);
  if (Refused(old, options)) return Fail(OutputStep::kInUse, EBUSY);
  if (!S_ISREG(old.st_mode)) {
    owns_out_ = true;
    out_fd_ = SysOpenForWriting(target.path.c_str(), 0, cancel_, options.wait_for_reader, &old);
    if (out_fd_ < 0) return Fail(OutputStep::kCreate, errno);
    return InPlace(old, options);
  }
  // A file the user may not write is not replaced, even where its folder would allow it.
  if (SysAccessAt(AT_FDCWD, target.path.c_str(), W_OK) != 0) return Fail(OutputStep::kCreate, errno);
  // A rename would part the file from its other names.
  if (old.st_nlink > 1) return StageOver(target.path);
  return OpenBeside(target.path, old);
}

int ReplacingOutput::OpenDescriptor(int fd, const OutputOptions& options) {
  Reset(options);
  struct stat st {};
  if (SysFstat(fd, &st) != 0) return Fail(OutputStep::kCreate, errno);
  existed_ = true;
  out_fd_ = fd;
  return InPlace(st, options);
}

void ReplacingOutput::Reset(const OutputOptions& options) {
  CloseAll();
  cancel_ = options.cancel;
  folder_syncs_ = options.folder_syncs;
  existed_ = stream_ = cut_before_copy_ = overwritten_ = streamed_ = held_ = synced_ = false;
  old_size_ = 0;
  cut_back_to_ = -1;
  written_ = writeback_from_ = 0;
  old_copy_.clear();
  target_.clear();
  base_.clear();
  step_ = OutputStep::kNone;
  error_ = 0;
}

bool ReplacingOutput::Refused(const struct stat& st, const OutputOptions& options) const {
  return options.refuse_file_being_read && !S_ISCHR(st.st_mode) &&
         IsOpenForReading(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

int ReplacingOutput::InPlace(const struct stat& st, const OutputOptions& options) {
  if (Refused(st, options)) return Fail(OutputStep::kInUse, EBUSY);
  stream_ = !S_ISREG(st.st_mode);
  const bool is_input =
      S_ISREG(st.st_mode) && std::any_of(options.inputs.begin(), options.inputs.end(), [&](const struct stat& in) {
        return in.st_dev == st.st_dev && in.st_ino == st.st_ino;
      });
  if (is_input) return Stage();
  way_ = Way::kInPlace;
  if (options.cut_back_file && S_ISREG(st.st_mode)) {
    // Only a file that ends where this text begins: what follows the position would be written over, and what
    // another writer appends meanwhile would be cut away with the text.
    const off_t at = SysSeek(out_fd_, 0, SEEK_CUR);
    const int flags = SysGetFlags(out_fd_);
    if (at >= 0 && at == st.st_size && flags >= 0 && (flags & O_APPEND) == 0) {
      cut_back_to_ = at;
      return 0;
    }
  }
  return options.stage_stream ? Stage() : 0;
}

int ReplacingOutput::Stage() {
  temp_fd_ = SysOpenAnonymous();
  if (temp_fd_ < 0) return Fail(OutputStep::kStage, errno);
  way_ = Way::kStaged;
  return 0;
}

int ReplacingOutput::StageOver(const std::string& path) {
  struct stat st {};
  target_ = path;
  owns_out_ = true;
  out_fd_ = SysOpenForWriting(path.c_str(), 0, cancel_, false, &st);
  if (out_fd_ < 0) return Fail(OutputStep::kCreate, errno);
  cut_before_copy_ = true;
  return temp_fd_ >= 0 ? (way_ = Way::kStaged, 0) : Stage();
}

int ReplacingOutput::OpenBeside(const std::string& target, const struct stat& old) {
  target_ = target;
  base_ = BaseOf(target);
  dir_fd_ = SysOpen(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd_ < 0) return existed_ && CopyOverHelps(errno) ? StageOver(target) : Fail(OutputStep::kCreate, errno);
  std::string name = TempNameFor(base_);
  {
    // Made and registered in one step, so that a stop signal between the two cannot leave it behind.
    const StopSignalsHeld held;
    // A new file gets the mode any new file gets; a replacing one is private until it has the old one's.
    temp_fd_ = SysOpenTemp(dir_fd_, name.data(), existed_ ? 0600 : 0666);
    if (temp_fd_ >= 0) {
      temp_name_ = name;
      signal_slot_ = RegisterTemporary(dir_fd_, temp_name_.c_str());
    }
  }
  if (temp_fd_ < 0) return existed_ && CopyOverHelps(errno) ? StageOver(target) : Fail(OutputStep::kCreate, errno);
  way_ = Way::kReplace;
  if (!existed_) return 0;
  // What the replaced file carries, the new one carries too; where it cannot, the old file is written over.
  struct stat mine {};
  bool kept = SysFstat(temp_fd_, &mine) == 0;
  if (kept && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid))
    kept = SysChown(temp_fd_, old.st_uid, old.st_gid) == 0;
  if (kept) kept = SysChmod(temp_fd_, old.st_mode & 07777) == 0;
  // The ACL and the other extended attributes; one this process may not give (a security.* one, say) is kept
  // by writing over the file instead, which keeps all of them.
  if (kept) kept = SysCopyAttributes(target.c_str(), temp_fd_) == 0;
  return kept ? 0 : StageOver(target);
}

int ReplacingOutput::Write(std::string_view bytes) {
  if (step_ != OutputStep::kNone) return error_;
  if (way_ == Way::kNone) return Fail(OutputStep::kWrite, EBADF);
  int error = CancelRequested(cancel_) ? ECANCELED : 0;
  if (error == 0 && way_ == Way::kInPlace && stream_ && cancel_ != nullptr)
    error = SysWaitReady(fd(), POLLOUT, cancel_);
  if (error == 0) error = SysWriteAll(fd(), bytes.data(), bytes.size());
  if (error == 0 && way_ == Way::kReplace) {
    // The disk starts on what is written while the rest is converted, so that the sync at the commit finds
    // little left to write.
    written_ += bytes.size();
    if (written_ - writeback_from_ >= kWritebackStep) {
      SysStartWriteback(fd(), static_cast<off_t>(writeback_from_), static_cast<off_t>(written_ - writeback_from_));
      writeback_from_ = written_;
    }
  }
  if (error == 0) return 0;
  // A staged text fails where it is held; the output itself has not been touched yet.
  const bool staged = way_ == Way::kStaged && temp_name_.empty();
  return Fail(staged && error != ECANCELED ? OutputStep::kStage : OutputStep::kWrite, error);
}

int ReplacingOutput::Commit() {
  if (step_ != OutputStep::kNone) return error_;
  if (CancelRequested(cancel_)) return Fail(OutputStep::kWrite, ECANCELED);
  switch (way_) {
    case Way::kNone:
      return Fail(OutputStep::kWrite, EBADF);
    case Way::kInPlace: {
      const int error = owns_out_ ? SysClose(out_fd_) : 0;
      out_fd_ = -1;
      way_ = Way::kNone;
      return error == 0 ? 0 : Fail(OutputStep::kWrite, error);
    }
    case Way::kStaged:
      return CopyOver();
    case Way::kReplace:
      break;
  }
  if (folder_syncs_ != nullptr && !held_) {
    // Made final with a batch of others; the disk starts on the rest of the text meanwhile.
    if (written_ > writeback_from_)
      SysStartWriteback(temp_fd_, static_cast<off_t>(writeback_from_), static_cast<off_t>(written_ - writeback_from_));
    writeback_from_ = written_;
    held_ = true;
    cancel_ = nullptr;  // the text is complete, and the flag may not outlive the run that set it
    folder_syncs_->Hold(std::move(*this));
    return 0;
  }
  if (!synced_ && SyncText() != 0) return error_;
  int error;
  {
    const StopSignalsHeld held;
    error = SysRenameAt(dir_fd_, temp_name_.c_str(), dir_fd_, base_.c_str()) == 0 ? 0 : errno;
    if (error == 0) {
      ForgetTemporary(signal_slot_);
      signal_slot_ = -1;
      temp_name_.clear();
    }
  }
  if (error != 0) {
    // Refused in a sticky folder, or the output is a mount point: the complete text is copied over it instead.
    if (!CopyOverHelpsRename(error)) return Fail(OutputStep::kReplace, error);
    struct stat st {};
    owns_out_ = true;
    out_fd_ = SysOpenAt(dir_fd_, base_.c_str(), O_WRONLY | O_NOCTTY);
    if (out_fd_ < 0 || SysFstat(out_fd_, &st) != 0) return Fail(OutputStep::kReplace, error);
    if (!S_ISREG(st.st_mode)) return Fail(OutputStep::kReplace, error);
    cut_before_copy_ = true;
    way_ = Way::kStaged;
    return CopyOver();
  }
  // The rename is lasting once the folder is synced. A file system that cannot sync a folder (EINVAL) has no
  // more to give, and the text itself is on the disk already, so a failure here is not the run's.
  if (folder_syncs_ != nullptr) {
    folder_syncs_->Add(dir_fd_);
  } else {
    SysSync(dir_fd_);
  }
  CloseAll();
  return 0;
}

int ReplacingOutput::SyncText() {
  if (step_ != OutputStep::kNone || synced_) return error_;
  if (SysSync(temp_fd_) != 0) return Fail(OutputStep::kSync, errno);
  synced_ = true;
  return 0;
}

int ReplacingOutput::CopyOver() {
  const OutputStep copy_step = cut_before_copy_ ? OutputStep::kReplace : OutputStep::kWrite;
  // The temporary file is this run's own: its size is the text, to the byte.
  struct stat staged {};
  if (SysFstat(temp_fd_, &staged) != 0 || SysSeek(temp_fd_, 0, SEEK_SET) != 0) return Fail(copy_step, errno);
  streamed_ = !cut_before_copy_;
  {
    // Cut in two by Ctrl+C, a copy over a file would leave neither text.
    const StopSignalsHeld held;
    if (cut_before_copy_) {
      if (const int error = PrepareOverwrite(staged.st_size); error != 0) return Fail(OutputStep::kReplace, error);
    }
    const auto size = static_cast<std::uint64_t>(staged.st_size);
    std::uint64_t moved = 0;
    if (const int error = SysCopyAll(out_fd_, temp_fd_, size, &moved); error != 0) {
      overwritten_ = cut_before_copy_ && moved > 0;
      return Fail(copy_step, error);
    }
    overwritten_ = cut_before_copy_;
    if (cut_before_copy_) {
      // Written over without cutting, the file is cut to the new length only now that the text is all there.
      if (old_size_ > staged.st_size && SysTruncate(out_fd_, staged.st_size) != 0)
        return Fail(OutputStep::kReplace, errno);
      overwritten_ = false;
      streamed_ = true;  // the file holds the whole new text, synced or not
      if (SysSync(out_fd_) != 0) return Fail(OutputStep::kSync, errno);
    }
  }
  if (owns_out_) {
    const int error = SysClose(out_fd_);
    out_fd_ = -1;
    if (error != 0) return Fail(copy_step, error);
  }
  DropOldCopy();
  CloseAll();
  return 0;
}

int ReplacingOutput::PrepareOverwrite(off_t size) {
  struct stat st {};
  if (SysFstat(out_fd_, &st) != 0) return errno;
  old_size_ = st.st_size;
  // The room for the new text is taken before a byte of the old one goes: a full disk refuses here, with the
  // file as it was.
  if (size == 0 || SysAllocate(out_fd_, 0, size) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
  // A file system that cannot reserve: the old text is copied aside first, so that a write that fails halfway
  // leaves it somewhere.
  return old_size_ == 0 ? 0 : KeepOldCopy();
}

int ReplacingOutput::KeepOldCopy() {
  const int from = SysOpen(target_.c_str(), O_RDONLY | O_NOCTTY);
  if (from < 0) return errno;
  // Beside the file when its folder takes one, else in TMPDIR.
  const std::string tmp_dir = SysTempFolder();
  const std::string base = BaseOf(target_);
  const std::string places[][2] = {{FolderOf(target_), TempNameFor(base + ".old")},
                                   {tmp_dir, TempNameFor(base + ".old").substr(1)}};
  int error = 0;
  for (const auto& [folder, pattern] : places) {
    const int dir = SysOpen(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) {
      error = errno;
      continue;
    }
    std::string name = pattern;
    const int copy = SysOpenTemp(dir, name.data(), 0600);
    error = copy < 0 ? errno : 0;
    if (copy >= 0) {
      error = SysCopyAll(copy, from, static_cast<std::uint64_t>(old_size_));
      if (error == 0 && SysSync(copy) != 0) error = errno;
      if (const int closed = SysClose(copy); error == 0) error = closed;
      if (error == 0) {
        old_copy_ = (folder.ends_with('/') ? folder : folder + "/") + name;
      } else {
        SysUnlinkAt(dir, name.c_str());
        SysSeek(from, 0, SEEK_SET);
      }
    }
    SysClose(dir);
    if (error == 0) break;
  }
  SysClose(from);
  return error;
}

void ReplacingOutput::DropOldCopy() {
  if (!old_copy_.empty()) SysUnlinkAt(AT_FDCWD, old_copy_.c_str());
  old_copy_.clear();
}

void ReplacingOutput::CloseAll() {
  if (temp_fd_ >= 0) SysClose(temp_fd_);
  if (!temp_name_.empty()) SysUnlinkAt(dir_fd_, temp_name_.c_str());
  ForgetTemporary(signal_slot_);
  if (owns_out_ && out_fd_ >= 0) SysClose(out_fd_);
  if (dir_fd_ >= 0) SysClose(dir_fd_);
  temp_fd_ = out_fd_ = dir_fd_ = signal_slot_ = -1;
  temp_name_.clear();
  owns_out_ = false;
  way_ = Way::kNone;
}

void ReplacingOutput::Discard() {
  if (way_ == Way::kInPlace) {
    // A file cut back to its old length holds what it held; one that could not be cut keeps what went out.
    streamed_ = cut_back_to_ < 0 || SysTruncate(out_fd_, cut_back_to_) != 0 ||
                SysSeek(out_fd_, cut_back_to_, SEEK_SET) != cut_back_to_;
  }
  // The old text's copy goes unless the file itself was left without it.
  if (!overwritten_) DropOldCopy();
  CloseAll();
}

OutputFate ReplacingOutput::fate() const {
  if (overwritten_) return OutputFate::kPartlyWritten;
  if (streamed_) return OutputFate::kWrittenInPlace;
  return existed_ ? OutputFate::kKept : OutputFate::kNotCreated;
}

}  // namespace textfile
