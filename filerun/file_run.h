#pragma once
// The file-to-file conversion that the window and the tool share: every line of the input is read, trimmed,
// converted and written with a CR LF line end. The window shows the lines in its panes, the tool reports
// progress; both go through FileRun.
//
//   const FileRunOutcome r = FileRun<128>(in_name, out_name, FileRunMode::kEncode, FileRunOutput::kDirect,
//                                         [&](const FileRunLine& l) { ... l.read ... l.written ... });
//   if (!r.done()) ... r.status, r.step, r.error ...

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "conv/utf8_bridge.h"
#include "textfile/line_file.h"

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

// One line of a run, as the caller's sink sees it.
struct FileRunLine {
  std::uint64_t number;      // 1-based
  std::string_view read;     // the line as read, not trimmed
  std::string_view written;  // what was written for it, before the CR LF
  bool refused;              // decode: the line was not well-formed UTF-8, so `written` is empty
  std::uint64_t bytes_read;  // input bytes delivered so far
  std::uint64_t input_size;  // the input's size when it is a regular file, else 0
};

struct FileRunSummary {
  std::uint64_t lines = 0;          // lines read and written
  std::uint64_t refused_lines = 0;  // decode: lines that were not well-formed UTF-8
  std::uint64_t first_refused = 0;  // 1-based number of the first of them; 0 when none
  std::uint64_t bytes_read = 0;     // input bytes delivered by the platform
  bool ctrl_z_ended = false;        // a Ctrl-Z of the input ended the data
  std::uint64_t bytes_after_ctrl_z = 0;  // bytes that followed it, left unconverted
  bool after_ctrl_z_exact = true;        // false when the input could not be measured (a lower bound)
};

// The read loop on two records already opened (the output may have been refused): at-end test, read line,
// skip line, trim, convert, hand both to `sink`, write, line end. Ends for every input.
template <class Sink>
FileRunSummary FileRunLoop(LineFileBase& in, LineFileBase& out, FileRunMode mode, Sink&& sink) {
  FileRunSummary summary;
  std::string spill;
  std::string converted;
  const std::uint64_t input_size = LineFileSize(in).value_or(0);
  while (!LineFileAtEnd(in)) {
    const std::string_view line = LineFileTakeLine(in, spill);  // read line, then skip line
    const std::string_view trimmed = TrimEndsView(line);
    bool refused = false;
    if (mode == FileRunMode::kEncode) {
      converted = conv::Norm_Utf8Convert(trimmed);
    } else {
      conv::Utf8Decoded decoded = conv::Utf8_NormDecode(trimmed);
      refused = !decoded;
      converted = std::move(decoded.text);
    }
    ++summary.lines;
    if (refused && summary.refused_lines++ == 0) summary.first_refused = summary.lines;
    sink(FileRunLine{summary.lines, line, converted, refused, LineFileBytesRead(in), input_size});
    LineFileWrite(out, converted);
    LineFileWriteLineEnd(out);
  }
  summary.bytes_read = LineFileBytesRead(in);
  if (const auto rest = LineFileRestAfterCtrlZ(in)) {
    summary.ctrl_z_ended = true;
    summary.bytes_after_ctrl_z = rest->bytes;
    summary.after_ctrl_z_exact = rest->exact;
  }
  return summary;
}

// Where the output goes, and what a refused output means for the run.
enum class FileRunOutput : unsigned char {
  // The window's way: the output is created (an existing file emptied) and written as the run goes. When it
  // cannot be created (or is the input), the input is still read through, so the sink sees every line.
  kDirect,
  // The tool's way: a regular or new output is written beside it under a temporary name and put in its place
  // only when the whole run succeeded; otherwise it keeps its content. Links stay links and an existing output
  // keeps its permissions; devices and FIFOs are written directly. A refused output ends the run at once.
  kReplaceAtEnd,
};

enum class FileRunStatus : unsigned char {
  kDone,
  kInputFailed,   // the input could not be opened (nothing was created) or a read failed
  kOutputFailed,  // the output could not be created, written, closed or put in place
  kSameFile,      // input and output are one file under two names: it keeps its content, nothing is written
};

// What failed, for the wording of each front end. A write covers bytes lost when the output is closed.
enum class FileRunStep : unsigned char { kNone, kOpen, kRead, kCreate, kWrite, kClose, kReplace };

struct FileRunOutcome {
  FileRunStatus status = FileRunStatus::kDone;
  FileRunStep step = FileRunStep::kNone;
  int error = 0;        // errno of the failure
  FileRunSummary summary;
  bool done() const { return status == FileRunStatus::kDone; }
};

namespace filerun_detail {

// The parts of a run that do not depend on the sink; the records are the caller's.
struct Output {
  std::string target;  // the name the output ends up under
  std::string temp;    // the temporary name written, or empty when writing the target directly
};
// False when the input could not be opened; the outcome says why.
bool OpenInput(LineFileBase& in, std::string_view input, FileRunOutcome& outcome);
// False when the run is to stop because the output was refused; the outcome says why.
bool CreateOutput(LineFileBase& out, std::string_view output, FileRunOutput how, Output& where,
                  FileRunOutcome& outcome);
// Closes both records, then settles the outcome and the output's name.
void Finish(LineFileBase& in, LineFileBase& out, const Output& where, FileRunOutcome& outcome);
// Closes both records and removes the temporary output, when the loop ended by an exception (memory ran
// out on a huge line, or the sink gave up).
void Abandon(LineFileBase& in, LineFileBase& out, const Output& where);

}  // namespace filerun_detail

// A whole run from names on the caller's two records, which it assigns afresh: opens the input, creates the
// output, runs the loop, closes both, and only then says how it went. A failed open of the input creates
// and empties nothing. The output is the same for every record capacity; only the size of the platform
// calls differs.
template <class Sink>
FileRunOutcome FileRun(LineFileBase& in, LineFileBase& out, std::string_view input, std::string_view output,
                       FileRunMode mode, FileRunOutput how, Sink&& sink) {
  FileRunOutcome outcome;
  if (!filerun_detail::OpenInput(in, input, outcome)) return outcome;
  filerun_detail::Output where;
  if (!filerun_detail::CreateOutput(out, output, how, where, outcome)) {
    LineFileClose(in);
    return outcome;
  }
  try {
    outcome.summary = FileRunLoop(in, out, mode, sink);
  } catch (...) {
    filerun_detail::Abandon(in, out, where);
    throw;
  }
  filerun_detail::Finish(in, out, where, outcome);
  return outcome;
}

// FileRun on two records of `Capacity` bytes of its own.
template <std::size_t Capacity, class Sink>
FileRunOutcome FileRun(std::string_view input, std::string_view output, FileRunMode mode, FileRunOutput how,
                       Sink&& sink) {
  const auto in = std::make_unique<BasicLineFile<Capacity>>();
  const auto out = std::make_unique<BasicLineFile<Capacity>>();
  return FileRun(*in, *out, input, output, mode, how, std::forward<Sink>(sink));
}

template <std::size_t Capacity>
FileRunOutcome FileRun(std::string_view input, std::string_view output, FileRunMode mode, FileRunOutput how) {
  return FileRun<Capacity>(input, output, mode, how, [](const FileRunLine&) {});
}
