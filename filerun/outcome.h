// SPDX-License-Identifier: MIT
#pragma once
// What every run of this layer (FileRun, WholeRun) shares with its caller: the control another thread may hold
// while it goes, and the outcome it gives.

#include <atomic>
#include <cstdint>
#include <string>

#include "textfile/replacing_output.h"
#include "textfile/sys.h"

namespace filerun {

// Shared between a run and another thread (the window's worker): the run publishes how far it has read, and
// looks at the cancel request before every block it reads or writes and while it waits for a FIFO's other end.
struct FileRunControl {
  textfile::CancelFlag cancel{false};
  std::atomic<std::uint64_t> bytes_read{0};
  std::atomic<std::uint64_t> input_size{0};  // the input's size when it is a regular file; 0 while unknown
  // Set by the sink's side when it wants no more text: the run goes on without calling the sink.
  std::atomic<bool> enough_shown{false};

  void RequestCancel() { cancel.store(true, std::memory_order_relaxed); }
};

struct FileRunSummary {
  std::uint64_t lines = 0;               // lines read and written
  std::uint64_t refused_lines = 0;       // decode: lines that were not well-formed UTF-8
  std::uint64_t first_refused = 0;       // 1-based number of the first of them; 0 when none
  std::uint64_t bytes_read = 0;          // input bytes delivered by the platform
  bool ctrl_z_ended = false;             // a Ctrl-Z of the input ended the data
  std::uint64_t bytes_after_ctrl_z = 0;  // bytes that followed it, left unconverted
  bool after_ctrl_z_exact = true;        // false when the input could not be measured (a lower bound)
  std::uint64_t cut_lines = 0;           // lines that a Ctrl-Z ended midway and that lost bytes after it
  std::uint64_t first_cut = 0;           // 1-based number of the first of them; 0 when none
  std::uint64_t bytes_cut = 0;           // the bytes they lost, their line ends not counted
};

enum class FileRunStatus : unsigned char {
  kDone,
  kInputFailed,   // the input could not be opened (nothing was created) or a read failed
  kOutputFailed,  // the output could not be created, written, synced or put in place
  kSameFile,      // input and output are one file under two names: it keeps its content, nothing is written
  kCancelled,     // a cancel request ended the run: the output is as it was, no temporary file is left
  kRefused,       // a whole-text conversion refused the input (refused_at tells where); nothing was written
};

// What failed, for the wording of each front end.
enum class FileRunStep : unsigned char {
  kNone,
  kOpen,     // opening the input
  kRead,     // reading the input
  kCreate,   // making the output or its temporary file
  kWrite,    // writing the output (its last bytes at close included)
  kSync,     // syncing the output to the disk
  kClose,    // releasing the input
  kReplace,  // putting the output in place
  kHold,     // keeping part of a long line in a temporary file until the line ends
  kStage,    // holding the output's text in a temporary file in TMPDIR until it is complete
};

struct FileRunOutcome {
  FileRunStatus status = FileRunStatus::kDone;
  FileRunStep step = FileRunStep::kNone;
  int error = 0;                                              // errno of the failure
  textfile::OutputFate output = textfile::OutputFate::kKept;  // what the output's name holds after a failure
  std::uint64_t refused_at = 0;  // kRefused: the offset of the input byte where the text was refused
  bool input_changed = false;    // kInputFailed: an input file changed its size while it was read
  std::string old_copy;          // kPartlyWritten: where the output's old text is kept ("" when nowhere)
  FileRunSummary summary;
  bool done() const { return status == FileRunStatus::kDone; }
};

}  // namespace filerun
