// SPDX-License-Identifier: MIT
#include "filerun/file_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "conv/kernels.h"
#include "conv/utf8_bridge.h"
#include "filerun/settle.h"
#include "textfile/line_scan.h"

namespace filerun {

using textfile::CancelFlag;
using textfile::FindPlainLines;
using textfile::LineFileAssign;
using textfile::LineFileAtEnd;
using textfile::LineFileBase;
using textfile::LineFileBuffered;
using textfile::LineFileBytesRead;
using textfile::LineFileClose;
using textfile::LineFileConsume;
using textfile::LineFileError;
using textfile::LineFileFailure;
using textfile::LineFileOp;
using textfile::LineFileOpenRead;
using textfile::LineFilePiece;
using textfile::LineFileRestAfterCtrlZ;
using textfile::LineFileSize;
using textfile::LineFileTakePiece;
using textfile::LineFileWatch;
using textfile::LineFileWrite;
using textfile::LineFileWriteLineEnd;
using textfile::LineFileWritesLineByLine;
using textfile::LineFileWriteTo;
using textfile::lmRead;
using textfile::lmWrite;
using textfile::OutputStep;
using textfile::ReplacingOutput;
using textfile::SysClose;
using textfile::SysOpenAnonymous;
using textfile::SysReadSome;
using textfile::SysSeek;
using textfile::SysTruncate;
using textfile::SysWriteAll;

std::string_view TrimEndsView(std::string_view text) {
  const auto low = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && low(text.front())) text.remove_prefix(1);
  while (!text.empty() && low(text.back())) text.remove_suffix(1);
  return text;
}

std::string TrimEnds(std::string_view text) { return std::string(TrimEndsView(text)); }

namespace {

// What a spool keeps in memory before it moves on to a temporary file.
constexpr std::size_t kSpoolMemory = std::size_t{1} << 20;

bool Low(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Bytes held until a line ends: in memory up to a bound, and past it in an unnamed temporary file, so that a
// line of any length is held without memory growing with it.
class Spool {
 public:
  Spool() = default;
  ~Spool() {
    if (fd_ >= 0) SysClose(fd_);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  bool empty() const { return held_.empty() && in_file_ == 0; }

  // Gives 0 or the errno of the failure.
  int Append(std::string_view bytes) {
    if (in_file_ == 0 && held_.size() + bytes.size() <= kSpoolMemory) {
      held_.append(bytes);
      return 0;
    }
    if (fd_ < 0 && (fd_ = SysOpenAnonymous()) < 0) return errno;
    if (const int error = SysWriteAll(fd_, bytes.data(), bytes.size()); error != 0) return error;
    in_file_ += bytes.size();
    return 0;
  }

  // Hands what it holds to `take` in order, in pieces, and empties itself. Gives 0 or the errno of the failure.
  template <class Take>
  int Drain(Take&& take) {
    if (!held_.empty()) take(std::string_view(held_));
    int error = in_file_ > 0 && SysSeek(fd_, 0, SEEK_SET) != 0 ? errno : 0;
    if (in_file_ > 0) held_.resize(kSpoolMemory);
    while (error == 0 && in_file_ > 0) {
      const ssize_t got = SysReadSome(fd_, held_.data(), std::min<std::uint64_t>(held_.size(), in_file_));
      if (got <= 0) {
        error = got < 0 ? errno : EIO;
        break;
      }
      take(std::string_view(held_.data(), static_cast<std::size_t>(got)));
      in_file_ -= static_cast<std::uint64_t>(got);
    }
    Clear();
    return error;
  }

  void Clear() {
    held_.clear();
    if (fd_ >= 0 && in_file_ > 0) {
      // The next line writes from the start again; what is left beyond is never read.
      SysTruncate(fd_, 0);
      SysSeek(fd_, 0, SEEK_SET);
    }
    in_file_ = 0;
  }

 private:
  std::string held_;
  int fd_ = -1;
  std::uint64_t in_file_ = 0;
};

// The loop of one run over two open records.
class Loop {
 public:
  Loop(LineFileBase& in, LineFileBase& out, const FileRunOptions& options, const FileRunSink& sink)
      : in_(in), out_(out), options_(options), sink_(sink), input_size_(LineFileSize(in).value_or(0)) {}

  FileRunSummary Run();
  int hold_error() const { return hold_error_; }

 private:
  bool PlainLines();
  std::size_t DecodeLines(std::string_view text, char* out);
  void EmitLines(std::string_view read, std::string_view written, std::uint64_t lines);
  void WholeLine(std::string_view line);
  void PieceOfLine(std::string_view read);
  void EndLongLine();
  std::string_view Put(std::string_view text);
  void Hold(Spool& spool, std::string_view bytes);
  char* Room(std::size_t in);
  template <typename T>
  static T* Reserve(std::unique_ptr<T[]>& buffer, std::size_t& room, std::size_t need);
  std::size_t Encode(std::string_view text, char* out) const {
    if (options_.from_page == nullptr) return conv::norm_utf8_into(text, out);
    return conv::kernels::best().page_to_utf8(*options_.from_page, text.data(), text.size(), out);
  }
  bool Showing() const {
    return sink_ && (options_.control == nullptr || !options_.control->enough_shown.load(std::memory_order_relaxed));
  }
  void Emit(std::string_view read, std::string_view written, bool line_end, bool refused) {
    if (Showing()) sink_({summary_.lines, read, written, line_end, refused, LineFileBytesRead(in_), input_size_});
  }
  void Refused(std::uint64_t line) {
    if (summary_.refused_lines++ == 0) summary_.first_refused = line;
  }

  LineFileBase& in_;
  LineFileBase& out_;
  const FileRunOptions& options_;
  const FileRunSink& sink_;
  const std::uint64_t input_size_;
  FileRunSummary summary_;
  std::string spill_;
  std::unique_ptr<char[]> converted_;  // room for the conversion of one piece or block
  std::size_t converted_room_ = 0;
  // A block of plain lines: their LFs, the lines trimmed and gathered with CR LF, the refused ones among them.
  std::unique_ptr<std::uint64_t[]> ends_;
  std::size_t ends_room_ = 0;
  std::unique_ptr<char[]> gathered_;
  std::size_t gathered_room_ = 0;
  std::vector<std::uint64_t> refused_in_block_;
  // A line that comes in pieces.
  bool started_ = false;  // a byte above 0x20 was seen: what follows is no longer trimmed from the start
  bool refused_ = false;  // decode: the line is refused already
  conv::Utf8NormStream stream_;
  Spool pending_;  // bytes up to 0x20 after the last one above: trimmed, unless more text follows
  Spool held_;     // decode: the converted line, written only if the whole line is well-formed
  int hold_error_ = 0;
};

FileRunSummary Loop::Run() {
  const std::size_t most = std::max<std::size_t>(options_.piece, 1);
  FileRunControl* const control = options_.control;
  // A byte-order mark at the start of UTF-8 input tells how the text is encoded; it is no character of the text.
  if (options_.mode == FileRunMode::kDecode && !LineFileAtEnd(in_) &&
      LineFileBuffered(in_).starts_with("\xEF\xBB\xBF")) {
    LineFileConsume(in_, 3);
  }
  while (!LineFileAtEnd(in_)) {
    // The tool gives up at the first failure; the window reads on to show every line.
    if (!options_.read_through && (LineFileError(out_) || LineFileError(in_))) break;
    if (PlainLines()) {
      if (control != nullptr) control->bytes_read.store(LineFileBytesRead(in_), std::memory_order_relaxed);
      continue;
    }
    ++summary_.lines;
    LineFilePiece piece = LineFileTakePiece(in_, spill_, most);
    if (piece.ends_line) {
      WholeLine(piece.text);
    } else {
      do {
        PieceOfLine(piece.text);
        piece = LineFileTakePiece(in_, spill_, most);
      } while (!piece.ends_line && hold_error_ == 0);
      PieceOfLine(piece.text);
      EndLongLine();
    }
    if (piece.cut > 0) {
      if (summary_.cut_lines++ == 0) summary_.first_cut = summary_.lines;
      summary_.bytes_cut += piece.cut;
    }
    if (control != nullptr) control->bytes_read.store(LineFileBytesRead(in_), std::memory_order_relaxed);
    if (hold_error_ != 0) break;
  }
  summary_.bytes_read = LineFileBytesRead(in_);
  if (const auto rest = LineFileRestAfterCtrlZ(in_)) {
    summary_.ctrl_z_ended = true;
    summary_.bytes_after_ctrl_z = rest->bytes;
    summary_.after_ctrl_z_exact = rest->exact;
  }
  return summary_;
}

template <typename T>
T* Loop::Reserve(std::unique_ptr<T[]>& buffer, std::size_t& room, std::size_t need) {
  if (room < need) {
    room = std::max(need, room * 2);
    buffer.reset(new T[room]);
  }
  return buffer.get();
}

char* Loop::Room(std::size_t in) {
  // Encoding writes at most three bytes a byte; decoding a stream needs two more for a sequence carried over.
  return Reserve(converted_, converted_room_, 3 * in + 2);
}

// The whole lines that the input's buffer holds, as long as they read as they stand (most lines of most files):
// trimmed and gathered into one text with CR LF line ends, converted in one pass and written at once. False,
// with nothing taken, when the line at the read position is not such a line, or the output is a device.
bool Loop::PlainLines() {
  if (LineFileWritesLineByLine(out_)) return false;  // a device gets the lines one by one, as they come
  const std::string_view buffered = LineFileBuffered(in_);
  std::uint64_t* const ends = Reserve(ends_, ends_room_, buffered.size() / 64 + 1);
  const std::size_t size = FindPlainLines(buffered, ends);
  if (size == 0) return false;
  // Most lines are written as they stand (no blank to trim, a CR LF end): the gathered text is the input itself up
  // to the first line that is not, and only from there on are lines copied. A line gathered is never longer than
  // itself with its line end, but an LF alone becomes CR LF.
  char* gathered = nullptr;
  char* g = nullptr;  // where the next gathered line goes, once a line has been changed
  std::size_t start = 0;
  std::uint64_t lines = 0;
  for (std::size_t word = 0; word * 64 < size; ++word) {
    for (std::uint64_t bits = ends[word]; bits != 0; bits &= bits - 1) {
      const std::size_t end = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      // Written as it stands when trimming would take only its CR: it ends in CR LF, and it is empty or neither its
      // first byte nor its last is one that trimming takes.
      const bool as_it_stands = end > start && buffered[end - 1] == '\r' &&
                                (end - 1 == start || (!Low(buffered[start]) && !Low(buffered[end - 2])));
      if (g == nullptr && !as_it_stands) {
        gathered = Reserve(gathered_, gathered_room_, 2 * size);
        std::memcpy(gathered, buffered.data(), start);
        g = gathered + start;
      }
      if (g != nullptr) {
        const std::string_view line = TrimEndsView(buffered.substr(start, end - start));  // its CR goes too
        std::memcpy(g, line.data(), line.size());
        g += line.size();
        *g++ = '\r';
        *g++ = '\n';
      }
      start = end + 1;
      ++lines;
    }
  }
  const std::string_view text =
      g == nullptr ? buffered.substr(0, size) : std::string_view(gathered, static_cast<std::size_t>(g - gathered));
  char* const out = Room(text.size());
  refused_in_block_.clear();
  const std::size_t written = options_.mode == FileRunMode::kEncode ? Encode(text, out) : DecodeLines(text, out);
  LineFileWrite(out_, {out, written});
  if (Showing()) EmitLines(buffered.substr(0, size), {out, written}, lines);
  summary_.lines += lines;
  LineFileConsume(in_, size);
  return true;
}

// Decodes gathered lines: a line with a sequence that fails is written as an empty line, as a line decoded alone.
std::size_t Loop::DecodeLines(std::string_view text, char* out) {
  std::size_t from = 0, written = 0;
  std::size_t counted = 0;  // the lines before this byte of `text` are counted in `line`
  std::uint64_t line = summary_.lines + 1;
  for (;;) {
    const conv::Utf8NormRun r = conv::utf8_norm_run(text.substr(from), out + written);
    if (!r.refused) return written + r.written;
    // Back to the refused line's start.
    const std::size_t bad = from + r.read;
    const std::size_t before = text.rfind('\n', bad);
    const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
    // What the lines before it gave, counted by converting them again: an overlong form of LF gives an LF of its
    // own inside a line, so looking back for the last LF written could stop inside the refused line.
    written += conv::utf8_norm_run(text.substr(from, line_start - from), out + written).written;
    out[written++] = '\r';
    out[written++] = '\n';
    line += static_cast<std::uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                                                  text.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
    counted = line_start;
    Refused(line);
    refused_in_block_.push_back(line);
    from = text.find('\n', bad) + 1;
    if (from == text.size()) return written;
  }
}

// The sink's view of a block of plain lines: each line as read, and what was written for it.
void Loop::EmitLines(std::string_view read, std::string_view written, std::uint64_t lines) {
  // Each line written ends in CR LF; only a decoded overlong form of LF adds an LF inside a line, and then each
  // line's length is found by decoding it again (rare: no encoder writes such forms).
  const bool one_lf_a_line = static_cast<std::uint64_t>(std::count(written.begin(), written.end(), '\n')) == lines;
  std::size_t r = 0, w = 0, refused = 0;
  for (std::uint64_t line = summary_.lines + 1; r < read.size(); ++line) {
    const std::size_t read_end = read.find('\n', r);
    std::string_view text = read.substr(r, read_end - r);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const bool is_refused = refused < refused_in_block_.size() && refused_in_block_[refused] == line;
    refused += is_refused;
    const std::size_t length = one_lf_a_line ? written.find('\n', w) - 1 - w
                               : is_refused  ? 0
                                             : conv::Utf8_NormDecode(TrimEndsView(text)).text.size();
    sink_({line, text, written.substr(w, length), true, is_refused, LineFileBytesRead(in_), input_size_});
    r = read_end + 1;
    w += length + 2;
  }
}

void Loop::WholeLine(std::string_view line) {
  const std::string_view trimmed = TrimEndsView(line);
  char* const out = Room(trimmed.size());
  std::string_view written;
  bool refused = false;
  if (options_.mode == FileRunMode::kEncode) {
    written = {out, Encode(trimmed, out)};
  } else {
    conv::Utf8NormStream stream;
    const std::size_t n = stream.feed(trimmed, out);
    refused = !stream.finish();
    if (refused)
      Refused(summary_.lines);
    else
      written = {out, n};
  }
  Emit(line, written, true, refused);
  LineFileWrite(out_, written);
  LineFileWriteLineEnd(out_);
}

// The bytes of a line are trimmed as they come: those up to 0x20 at its start are dropped, and those after the
// last byte above 0x20 seen so far wait in `pending_` until more text shows they are inside the line.
void Loop::PieceOfLine(std::string_view read) {
  std::string_view text = read;
  if (!started_) {
    while (!text.empty() && Low(text.front())) text.remove_prefix(1);
    started_ = !text.empty();
  }
  std::size_t last = text.size();
  while (last > 0 && Low(text[last - 1])) --last;
  if (last == 0) {
    Hold(pending_, text);
    Emit(read, {}, false, false);
    return;
  }
  if (!pending_.empty()) {
    const int error = pending_.Drain([&](std::string_view chunk) { Emit({}, Put(chunk), false, false); });
    if (error != 0 && hold_error_ == 0) hold_error_ = error;
  }
  Emit(read, Put(text.substr(0, last)), false, false);
  Hold(pending_, text.substr(last));
}

void Loop::EndLongLine() {
  pending_.Clear();
  bool refused = false;
  if (options_.mode == FileRunMode::kDecode) {
    refused = refused_ || !stream_.finish();
    if (refused) {
      held_.Clear();
      Refused(summary_.lines);
    } else {
      const int error = held_.Drain([&](std::string_view chunk) {
        LineFileWrite(out_, chunk);
        Emit({}, chunk, false, false);
      });
      if (error != 0 && hold_error_ == 0) hold_error_ = error;
    }
  }
  Emit({}, {}, true, refused);
  LineFileWriteLineEnd(out_);
  started_ = false;
  refused_ = false;
  stream_ = conv::Utf8NormStream();
}

// Converts text inside a long line. Encoding writes it at once and gives what it wrote; decoding holds it
// until the line is known to be well-formed and gives nothing yet.
std::string_view Loop::Put(std::string_view text) {
  char* const out = Room(text.size());
  if (options_.mode == FileRunMode::kEncode) {
    const std::string_view written(out, Encode(text, out));
    LineFileWrite(out_, written);
    return written;
  }
  if (refused_) return {};
  const std::size_t n = stream_.feed(text, out);
  if (stream_.fault()) {
    refused_ = true;
    held_.Clear();
  } else {
    Hold(held_, {out, n});
  }
  return {};
}

void Loop::Hold(Spool& spool, std::string_view bytes) {
  if (hold_error_ == 0 && !bytes.empty()) hold_error_ = spool.Append(bytes);
}

// Settles the outcome from a record's failure, unless an earlier one already did.
void Take(const LineFileFailure& failure, bool input, FileRunOutcome& outcome) {
  if (!failure || outcome.status != FileRunStatus::kDone) return;
  outcome.error = failure.error;
  outcome.status = input ? FileRunStatus::kInputFailed : FileRunStatus::kOutputFailed;
  switch (failure.op) {
    case LineFileOp::kNone:
      break;
    case LineFileOp::kNameTooLong:
    case LineFileOp::kOpenRead:
      outcome.step = FileRunStep::kOpen;
      break;
    case LineFileOp::kCreate:
    case LineFileOp::kCreateInUse:
      outcome.step = FileRunStep::kCreate;
      break;
    case LineFileOp::kRead:
      outcome.step = FileRunStep::kRead;
      break;
    case LineFileOp::kWrite:
    case LineFileOp::kCloseWrite:
      outcome.step = FileRunStep::kWrite;
      break;
    case LineFileOp::kRelease:
      outcome.step = input ? FileRunStep::kClose : FileRunStep::kWrite;
      break;
    case LineFileOp::kCancelled:
      outcome.status = FileRunStatus::kCancelled;
      outcome.step = input ? FileRunStep::kRead : FileRunStep::kWrite;
      break;
  }
}

void CloseBoth(LineFileBase& in, LineFileBase& out) {
  LineFileClose(in);
  LineFileClose(out);
  if (out.mode() == lmWrite) LineFileClose(out);  // the last bytes were lost; this lets go of the file
}

}  // namespace

void SettleOutput(const ReplacingOutput& output, FileRunOutcome& outcome) {
  outcome.output = output.fate();
  outcome.old_copy = output.old_copy();
  if (outcome.status != FileRunStatus::kDone) return;
  outcome.error = output.error();
  outcome.status = outcome.error == ECANCELED ? FileRunStatus::kCancelled : FileRunStatus::kOutputFailed;
  switch (output.failure()) {
    case OutputStep::kNone:
    case OutputStep::kCreate:
      outcome.step = FileRunStep::kCreate;
      break;
    case OutputStep::kInUse:
      outcome.status = FileRunStatus::kSameFile;
      outcome.step = FileRunStep::kCreate;
      break;
    case OutputStep::kWrite:
      outcome.step = FileRunStep::kWrite;
      break;
    case OutputStep::kSync:
      outcome.step = FileRunStep::kSync;
      break;
    case OutputStep::kReplace:
      outcome.step = FileRunStep::kReplace;
      break;
    case OutputStep::kStage:
      outcome.step = FileRunStep::kStage;
      break;
  }
}

FileRunOutcome FileRun(LineFileBase& in, LineFileBase& out, std::string_view input, std::string_view output,
                       const FileRunOptions& options, const FileRunSink& sink) {
  FileRunOutcome outcome;
  const CancelFlag* const cancel = options.control != nullptr ? &options.control->cancel : nullptr;
  LineFileAssign(in, input);
  LineFileWatch(in, cancel, options.wait_for_peer);
  LineFileOpenRead(in);
  if (in.mode() != lmRead) {
    Take(LineFileError(in), true, outcome);
    outcome.step = FileRunStep::kOpen;  // a cancel request too ended the open, in a wait for a FIFO's writer
    return outcome;
  }
  if (options.control != nullptr) options.control->input_size.store(LineFileSize(in).value_or(0));

  ReplacingOutput target;
  LineFileAssign(out, output);
  LineFileWatch(out, cancel, options.wait_for_peer);
  if (target.Open(output,
                  {.cancel = cancel, .wait_for_reader = options.wait_for_peer, .refuse_file_being_read = true}) == 0) {
    LineFileWriteTo(out, target.fd());
  } else {
    SettleOutput(target, outcome);
    if (!options.read_through) {
      LineFileClose(in);
      return outcome;
    }
  }

  Loop loop(in, out, options, sink);
  try {
    outcome.summary = loop.Run();
  } catch (...) {
    CloseBoth(in, out);
    throw;  // the output goes with `target`
  }
  CloseBoth(in, out);
  Take(LineFileError(in), true, outcome);
  Take(LineFileError(out), false, outcome);
  if (loop.hold_error() != 0 && outcome.done()) {
    outcome.status = FileRunStatus::kOutputFailed;
    outcome.step = FileRunStep::kHold;
    outcome.error = loop.hold_error();
  }
  if (outcome.done()) {
    if (target.Commit() != 0) SettleOutput(target, outcome);
  } else if (target.way() != ReplacingOutput::Way::kNone) {
    target.Discard();
    outcome.output = target.fate();
  }
  return outcome;
}

}  // namespace filerun
