// SPDX-License-Identifier: MIT
#pragma once
// An output that a failed run never damages: the one write-beside-and-commit of the program.
//
// A named file is written under a temporary name in its own folder (".NAME.kestrelon-XXXXXX") and put in the
// place of the old one by a rename at commit, after the text and then the folder have been synced, so that a
// crash after the commit leaves the new file and one before it leaves the old one. A symbolic link stays a link
// (the file it points to is replaced, or created when it points to nothing yet); the replaced file keeps its
// permission bits and its owner and group; a file the user may not write is refused, as a plain open would
// refuse it. A failure, a cancel request or a stop signal (with CatchStopSignals) removes the temporary file.
//
// Where a file cannot be replaced by a rename without losing something (it has other hard links, its owner
// cannot be kept, its folder takes no new file, it is a mount point, the rename is refused in a sticky folder),
// the text is completed in a temporary file first and then copied over the file in place, which keeps the file
// itself and all it carries. The copy over takes the room for the new text first (a full disk refuses it with the
// file untouched), writes over the old text without cutting it first and cuts the file to the new length at the
// end; on a file system that cannot reserve room, the old text is first copied beside the file (or into TMPDIR)
// and that copy is kept, and named by old_copy(), if the copy over fails halfway. A replaced file keeps its ACL
// and its other extended attributes too; where the new file cannot be given one of them, the old one is copied
// over instead.
//
// What is not a regular file is written in place as the text comes: a device, a FIFO (waiting for its reader), a
// socket, and a name that stands for an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which is
// written through that descriptor, at its position and in its append mode. Such an output can instead be
// staged: the text waits in an unnamed temporary file until the commit, so that nothing goes out of an input
// that is refused in the end; a regular file that ends where it is written can instead be cut back to its old
// length when the text is discarded.
//
//   ReplacingOutput out;
//   if (out.Open("out.txt", {}) != 0) ... out.failure() ...
//   out.Write(text) ...;   or LineFileWriteTo(record, out.fd()) ...
//   if (out.Commit() != 0) ... out.failure(), out.fate() ...     // nothing committed: the destructor discards

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textfile/sys.h"

namespace textfile {

class FolderSyncs;

struct OutputOptions {
  const CancelFlag* cancel = nullptr;   // ends a wait for a FIFO's reader, and every later write, with ECANCELED
  bool wait_for_reader = true;          // a FIFO waits for its reader; without, one without a reader is ENXIO
  bool refuse_file_being_read = false;  // an output that a record of this program reads is refused (EBUSY)
  bool stage_stream = false;            // what is written in place gets the text only at the commit
  // A regular file written in place that ends where it is written (standard output redirected into a file, not
  // in append mode, which another writer may share) gets the text as it comes instead of being staged, and a
  // discard cuts it back to the length it had: it is left as it was all the same.
  bool cut_back_file = false;
  // The inputs that are regular files: an output written in place that is one of them is staged, so that the
  // input is read to its end before anything is added to it.
  std::span<const struct stat> inputs = {};
  // Where a file replaced beside itself waits at its commit, to be synced and renamed with others, and its folder
  // to be synced once (see FolderSyncs); without, the commit syncs the file, renames it and syncs the folder.
  FolderSyncs* folder_syncs = nullptr;
};

// Which step of the output failed.
enum class OutputStep : unsigned char {
  kNone,
  kCreate,   // the output (or its temporary file) could not be made, opened or given the old file's attributes
  kInUse,    // the output is a file that a record of this program reads (EBUSY): refused, untouched
  kWrite,    // writing the text failed
  kSync,     // the text could not be synced to the disk
  kReplace,  // the temporary file could not be put in the output's place (renamed or copied over it)
  kStage,    // the text could not be held in an unnamed temporary file in TMPDIR (made or written)
};

// What the output's name holds after a failure.
enum class OutputFate : unsigned char {
  kKept,            // the existing file, as it was
  kNotCreated,      // nothing: there was no file, and none was made
  kWrittenInPlace,  // the output itself, written in place, which holds what was written before the failure: a
                    // device, a FIFO, a descriptor, or a file copied over whose new text was complete
  kPartlyWritten,   // the file, which a copy over it in place left part new, part old (see old_copy())
};

class ReplacingOutput {
 public:
  enum class Way : unsigned char {
    kNone,     // not open
    kReplace,  // a temporary file beside the output, renamed over it at the commit
    kInPlace,  // the output itself, written as the text comes
    kStaged,   // a temporary file, copied into the output at the commit
  };

  ReplacingOutput() = default;
  ~ReplacingOutput() { Discard(); }
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  // The moved-from output is closed, as if never opened.
  ReplacingOutput(ReplacingOutput&& other) noexcept { *this = std::move(other); }
  ReplacingOutput& operator=(ReplacingOutput&& other) noexcept;

  // Opens the output named `name` (the platform's file-name bytes). Gives 0, or the errno of the failure
  // (failure() says kCreate, or kInUse with EBUSY for a file being read when `options` refuse it); EACCES for a
  // file the user may not write, EISDIR for a folder, ECANCELED when cancel was requested during a wait.
  int Open(std::string_view name, const OutputOptions& options);

  // Writes into `fd`, which the caller keeps open: standard output. Staged when `options` ask for it.
  int OpenDescriptor(int fd, const OutputOptions& options);

  // Where the text goes until the commit; -1 when not open.
  int fd() const { return way_ == Way::kStaged || way_ == Way::kReplace ? temp_fd_ : out_fd_; }
  Way way() const { return way_; }

  // Writes all of `bytes`. Gives 0 or the errno; after a failure every later call gives it again.
  int Write(std::string_view bytes);

  // Makes the text final. Gives 0 or the errno of the failure; the output is then discarded. With a FolderSyncs
  // in the options, a file written beside is handed to it instead, its writeback started, and gives 0: it is made
  // final with its batch, and a failure then is told by the FolderSyncs.
  int Commit();

  // Throws the text away: the temporary file goes, the old file stays, descriptors opened here are closed.
  // What was written in place stays written.
  void Discard();

  OutputStep failure() const { return step_; }
  int error() const { return error_; }
  // What the output's name holds after a failure or a discard.
  OutputFate fate() const;
  // Whether the output is a file written in place that a discard cuts back (OutputOptions::cut_back_file).
  bool cuts_back() const { return cut_back_to_ >= 0; }
  // Where the old text is kept when a copy over the file left it partly written ("" when nowhere).
  const std::string& old_copy() const { return old_copy_; }

 private:
  friend class FolderSyncs;
  int SyncText();
  void Reset(const OutputOptions& options);
  int Fail(OutputStep step, int error);
  bool Refused(const struct stat& st, const OutputOptions& options) const;
  int InPlace(const struct stat& st, const OutputOptions& options);
  int OpenBeside(const std::string& target, const struct stat& old);
  int StageOver(const std::string& target);
  int Stage();
  int CopyOver();
  int PrepareOverwrite(off_t size);
  int KeepOldCopy();
  void DropOldCopy();
  void CloseAll();

  const CancelFlag* cancel_ = nullptr;
  FolderSyncs* folder_syncs_ = nullptr;
  Way way_ = Way::kNone;
  bool existed_ = false;
  bool stream_ = false;           // written in place, the output is no regular file (a pipe may make a write wait)
  bool cut_before_copy_ = false;  // staged over a file: it is cut before the copy, and synced after it
  bool overwritten_ = false;      // a copy over the file in place has started
  bool streamed_ = false;         // text went to the output in place
  bool owns_out_ = false;         // out_fd_ was opened (or duplicated) here
  bool held_ = false;             // handed to folder_syncs_ at its commit, which it now waits to finish
  bool synced_ = false;           // the text in the temporary file is on the disk
  int out_fd_ = -1;               // the output itself, when written in place or copied over
  int dir_fd_ = -1;               // the output's folder, which holds the temporary file beside it
  int temp_fd_ = -1;              // the temporary file (beside the output, or unnamed)
  int signal_slot_ = -1;
  std::string temp_name_;             // the temporary file's name in dir_fd_, while it has one
  std::string base_;                  // the output's name in dir_fd_
  std::string target_;                // the file copied over in place
  std::string old_copy_;              // where its old text waits while the copy over runs, when it cannot reserve room
  off_t old_size_ = 0;                // the file's size before the copy over
  off_t cut_back_to_ = -1;            // written in place: the length a discard cuts the file back to
  std::uint64_t written_ = 0;         // bytes written into the file beside
  std::uint64_t writeback_from_ = 0;  // where the writeback not yet started begins
  OutputStep step_ = OutputStep::kNone;
  int error_ = 0;
};

// The files of a run over many files, made lasting together. Each file written beside its old one is held at
// its commit, with its writeback started; when kHeldMost are held (or CommitHeld is called), every one of them is
// synced, and only then is each renamed over its old file, so that no file takes an old one's place before its
// text is on the disk, and the disk writes the batch's texts and the journal's records of them together instead of
// one file at a time. The folders of the renames wait too: each is synced once, by SyncAll, after its last rename
// (unless more than kFoldersMost wait, when those waiting are synced and a later rename in one is synced again).
// A held file whose sync or rename fails is left out, its temporary file removed, its old file as it was; the
// failure is kept for the caller (failures()).
//
//   FolderSyncs syncs;   OutputOptions how{.folder_syncs = &syncs};
//   for each file: out.Open(name, how) ... out.Commit();        // held: committed later, with others
//   syncs.SyncAll();     for (auto& f : syncs.TakeFailures()) ... f.output.failure() ...
class FolderSyncs {
 public:
  // The most files held at once: each keeps two descriptors open until its batch is committed.
  static constexpr std::size_t kHeldMost = 128;
  // The most folders waiting for their sync, each by a descriptor.
  static constexpr std::size_t kFoldersMost = 64;
  // The threads a batch's files are synced from.
  static constexpr std::size_t kSyncThreads = 8;

  // A held file whose commit failed: the number it was held by (see held_so_far()) and the output, which tells
  // what failed and what its name holds now (failure(), error(), fate()).
  struct Failure {
    std::uint64_t number;
    ReplacingOutput output;
  };

  FolderSyncs() = default;
  ~FolderSyncs() { SyncAll(); }
  FolderSyncs(const FolderSyncs&) = delete;
  FolderSyncs& operator=(const FolderSyncs&) = delete;

  // Notes the folder open as `dir` (kept by a descriptor of its own until it is synced).
  void Add(int dir);
  // Takes an output whose commit waits; commits the batch when kHeldMost are held.
  void Hold(ReplacingOutput&& output);
  // Syncs every held file, then renames each into place (one whose sync failed is not renamed) and notes its
  // folder.
  void CommitHeld();
  // CommitHeld, then syncs every folder noted and lets go of them. A file system that cannot sync a folder
  // (EINVAL) has no more to give, and the files themselves are on the disk already, so no failure is told.
  void SyncAll();

  // How many files wait to be committed, and how many were ever held (the number the next one gets).
  std::size_t held() const { return held_.size(); }
  std::uint64_t held_so_far() const { return held_so_far_; }
  // The failures of the held files since the last call, in the order the files were held.
  std::vector<Failure> TakeFailures() { return std::exchange(failures_, {}); }

 private:
  void SyncFolders();

  std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders_;  // (device, inode), descriptor
  std::vector<std::pair<std::uint64_t, ReplacingOutput>> held_;   // by the number each was held by
  std::vector<Failure> failures_;
  std::uint64_t held_so_far_ = 0;
};

// What a name written to resolves to, following symbolic links one at a time.
struct OutputTarget {
  std::string path;         // the file to write: the end of the chain of links (which may not exist yet)
  bool descriptor = false;  // the chain passed through an open descriptor's name (/proc/.../fd/N, /dev/fd/N)
  int fd_number = -1;       // that descriptor's number when it is one of this process's own, else -1
};

// Resolves `name`. Gives 0 or the errno (ELOOP for a chain too long, EINVAL for a name holding NUL).
int ResolveOutputName(std::string_view name, OutputTarget& target);

}  // namespace textfile
