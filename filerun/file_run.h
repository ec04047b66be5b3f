// SPDX-License-Identifier: MIT
#pragma once
// The file-to-file conversion that the window and the tool share: every line of the input is read, trimmed,
// converted and written with a CR LF line end. The window shows the lines in its panes, the tool reports
// progress; both go through FileRun.
//
// The output is a ReplacingOutput: a failed or cancelled run leaves an existing output as it was and no
// temporary file behind. A line has no length limit, but memory has: a line longer than `piece` bytes is read,
// trimmed and converted in pieces, with the same result as converting it whole, so that a run holds a few MiB
// whatever its input. A cancel request from another thread ends the run at the next block or wait.
//
//   FileRunControl control;                  // shared with the thread that may cancel
//   const FileRunOutcome r = FileRun<128>(in_name, out_name, {.mode = FileRunMode::kEncode, .control = &control},
//                                         [&](const FileRunText& t) { ... t.read ... t.written ... });
//   if (!r.done()) ... r.status, r.step, r.error, r.output ...

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "conv/code_page.h"
#include "filerun/outcome.h"
#include "textfile/line_file.h"
#include "textfile/replacing_output.h"

namespace filerun {

// Removes from both ends every byte of value 0x20 or less (blank, tab, CR, LF, NUL, ...). Bytes of 0x80 and
// above, the no-break space 0xA0 among them, are never removed.
//   TrimEnds("\t \xA0x\r\n") == "\xA0x"
std::string TrimEnds(std::string_view text);

// TrimEnds as a view into `text`.
std::string_view TrimEndsView(std::string_view text);

enum class FileRunMode : unsigned char {
  kEncode,  // normal text -> UTF-8 (Norm_Utf8Convert)
  kDecode,  // UTF-8 -> normal text (Utf8_NormDecode); a refused line is written as an empty line
};

// The longest piece of a line that a run reads at once. Its converted form is at most three times as long.
inline constexpr std::size_t kFileRunPiece = std::size_t{1} << 20;

struct FileRunOptions {
  FileRunMode mode = FileRunMode::kEncode;
  // The window's way: the sink sees every line of the input even when the output is refused or fails, where
  // the tool stops at the first failure.
  bool read_through = false;
  // FIFOs wait for their other end, as `cat` does; without, one without a writer is empty input and one
  // without a reader is refused (ENXIO). A wait needs a way out: Ctrl+C for the tool, `control` for a thread.
  bool wait_for_peer = true;
  // Lines longer than this are converted in pieces of this size (at least 1).
  std::size_t piece = kFileRunPiece;
  FileRunControl* control = nullptr;
  // Encode: the code page the input is read in; Windows-1251 (normal text) when null.
  const conv::CodePage* from_page = nullptr;
};

// The text of a run as the sink sees it, in order. A line of at most `piece` bytes is one call with `read`,
// `written` and `line_end`; a longer one comes in several calls, whose `read`s and `written`s put together are
// the line as read and what was written for it, the last with `line_end`.
struct FileRunText {
  std::uint64_t line;        // 1-based number of the line
  std::string_view read;     // the next bytes of the line as read, not trimmed
  std::string_view written;  // the next bytes written for it, before its CR LF
  bool line_end;             // the line is complete, and the output has its CR LF
  bool refused;              // with line_end, decode: the line was not well-formed UTF-8 and was written empty
  std::uint64_t bytes_read;  // input bytes delivered so far
  std::uint64_t input_size;  // the input's size when it is a regular file, else 0
};

using FileRunSink = std::function<void(const FileRunText&)>;

// A whole run from names on the caller's two records, which it assigns afresh: opens the input, opens the
// output, runs the loop (at-end test, read line, skip line, trim, convert, hand both to `sink`, write, line end),
// closes both records, and only then puts the output in place and says how it went. A failed open of the input
// creates and empties nothing. The output is the same for every record capacity and every `piece`. The records
// are left closed, also when the sink throws (the run is then abandoned, the output untouched).
FileRunOutcome FileRun(textfile::LineFileBase& in, textfile::LineFileBase& out, std::string_view input,
                       std::string_view output, const FileRunOptions& options, const FileRunSink& sink = {});

// FileRun on two records of `Capacity` bytes of its own.
template <std::size_t Capacity>
FileRunOutcome FileRun(std::string_view input, std::string_view output, const FileRunOptions& options,
                       const FileRunSink& sink = {}) {
  const auto in = std::make_unique<textfile::BasicLineFile<Capacity>>();
  const auto out = std::make_unique<textfile::BasicLineFile<Capacity>>();
  return FileRun(*in, *out, input, output, options, sink);
}

}  // namespace filerun
