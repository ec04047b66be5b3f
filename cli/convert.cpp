// SPDX-License-Identifier: MIT
#include "cli/convert.h"

#include <algorithm>
#include <cstring>

#include "cli/detect_modes.h"
#include "cli/report.h"

using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::WholeRun;
using filerun::WholeRunEnd;

namespace cli {
namespace {

// These are the forms whose text holds zero bytes as a matter of course, so the binary check in
// `check` skips them.
bool is_utf16(conv::Form form) {
  return form == conv::Form::kUtf16 || form == conv::Form::kUtf16Le || form == conv::Form::kUtf16Be ||
         form == conv::Form::kUcs2Le || form == conv::Form::kUcs2Be;
}

// True when any byte is 0x80 or above; text without such bytes reads the same in every candidate
// encoding.
bool above_ascii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The longest stretch by which the output of an unchanging conversion lags behind its input: the bytes of a
// sequence carried over from one block to the next.
constexpr std::size_t kMostLag = 16;

}  // namespace

// Whether the output repeats the input byte for byte, both taken as they come.
class EncodingConverter::Sameness {
 public:
  // The output `out` that the input `in` gave.
  void take(std::string_view in, std::string_view out) {
    // Once a difference is seen, the answer stays "differ". `pending_` holds input bytes that the
    // output has not yet repeated. New output must first repeat them, and then continue with a
    // prefix of `in`; the unmatched tail of `in` becomes the new `pending_`. Example: with pending
    // "ab", output "abcd" and input "cdef", "ab" matches, "cd" matches the start of the input, and
    // "ef" is left pending.
    if (!same_) return;
    const std::size_t k = std::min(pending_.size(), out.size());
    if (pending_.compare(0, k, out.substr(0, k)) != 0) return differ();
    // The output ran out before repeating all of `pending_`, so the rest waits with the new input.
    if (k < pending_.size()) {
      pending_.erase(0, k);
      // A lag longer than a carried-over sequence can explain means the output is not a copy.
      if (pending_.size() + in.size() > kMostLag) return differ();
      pending_.append(in);
      return;
    }
    pending_.clear();
    out.remove_prefix(k);
    if (out.size() > in.size() || in.compare(0, out.size(), out) != 0) return differ();
    in.remove_prefix(out.size());
    if (in.size() > kMostLag) return differ();
    pending_ = in;
  }
  // The result is "same" only when every input byte has been repeated.
  bool same() const { return same_ && pending_.empty(); }

 private:
  void differ() { same_ = false; }

  bool same_ = true;
  std::string pending_;  // input that the output has not repeated yet
};

// Line ends are written in the units of TO's form, because they are written into the converted
// output.
EncodingConverter::EncodingConverter(const Options& options, std::size_t inputs, bool in_place)
    : options_(options),
      inputs_(inputs),
      in_place_(in_place),
      line_ends_(options.line_ends, conv::units_of(options.to->form)) {}

EncodingConverter::~EncodingConverter() = default;

std::size_t EncodingConverter::MaxOut(std::size_t in) const {
  std::size_t converted = 0;
  // With -f auto, the block that ends the holding converts up to kAutoMost held bytes along with
  // itself. The bound is therefore the largest over every encoding.
  if (options_.from != nullptr) {
    converted = conv::Converter(*options_.from, *options_.to).max_output(in);
  } else {
    // The bytes held before the pick are converted with the block that ends the holding, or at the input's end.
    for (const conv::Encoding& from : conv::encodings())
      converted = std::max(converted, conv::Converter(from, *options_.to).max_output(in + kAutoMost));
  }
  // Rewriting line ends can grow the output beyond what the conversion gives.
  return options_.line_ends == conv::LineEnds::kKeep ? converted : conv::LineEndWriter::max_output(converted);
}

void EncodingConverter::Begin(std::size_t index) {
  input_ = index;
  input_offset_ = 0;
  // `from_` grows so that `from(index)` answers for each begun input. It stays null until FROM is
  // known or picked.
  from_.resize(index + 1);
  held_.clear();
  held_above_ascii_ = false;
  if (options_.from != nullptr) start(*options_.from);
}

void EncodingConverter::start(const conv::Encoding& from) {
  from_[input_] = &from;
  const conv::Encoding* to = options_.to;
  // The first input settled the byte order of the output and gave it its mark.
  if (input_ > 0 && to->form == conv::Form::kUtf16) to = conv::find_encoding("utf-16le");
  // Only the first input writes a byte-order mark, so the output has at most one.
  converter_.emplace(from, *to,
                     conv::ConvertOptions{.unmappable = options_.unmappable,
                                          .malformed = options_.malformed,
                                          .write_bom = options_.bom && input_ == 0});
  // Lines are counted only when a stop is possible: an unmappable character into a code page, or a
  // malformed sequence from a form other than a code page.
  count_lines_ = (options_.unmappable == conv::Unmappable::kFail && options_.to->form == conv::Form::kPage) ||
                 (options_.malformed == conv::Malformed::kFail && from.form != conv::Form::kPage);
  lines_.reset();
  head_.clear();
  // For generic UTF-16 the counter is made later, in `count_lines`, once the mark tells the byte
  // order.
  if (count_lines_ && from.form != conv::Form::kUtf16) lines_.emplace(conv::units_of(from.form));
  if (!in_place_) return;
  utf8_check_.reset();
  // UTF-8 read as UTF-8: if this never fails on an input with bytes above ASCII, the input is
  // UTF-8 already.
  if (options_.to->form == conv::Form::kUtf8 && from.form != conv::Form::kUtf8)
    utf8_check_.emplace(*conv::find_encoding("utf-8"), *conv::find_encoding("utf-8"));
  above_ascii_ = false;
  same_ = std::make_unique<Sameness>();
}

std::size_t EncodingConverter::convert_held(char* out, bool whole) {
  const Pick pick = pick_encoding(held_, options_.min_confidence);
  // With no pick, UTF-8 is still started so that `End` has a converter to finish.
  start(pick.encoding != nullptr ? *pick.encoding : *conv::find_encoding("utf-8"));
  // A binary input is reported with UTF-8 as its encoding, so it is not announced as a pick.
  if (on_pick_ && pick.encoding != nullptr && !pick.binary) on_pick_(input_, *pick.encoding);
  const std::string held = std::move(held_);
  held_.clear();
  // Plain ASCII reads the same in every target, but what follows it may not: then the conversion tells.
  if (in_place_ && (whole || held_above_ascii_) && already_in(held, *options_.to)) {
    stop_.kind = Stop::kAlreadyTarget;
    return 0;
  }
  // Nothing is converted; the detector's reason is kept for the report.
  if (pick.encoding == nullptr) {
    stop_.kind = Stop::kUnsure;
    stop_.why = pick.why;
    stop_.low_confidence = pick.low_confidence;
    return 0;
  }
  return convert_block(held, out);
}

std::size_t EncodingConverter::Convert(std::string_view block, char* out) {
  // Once the encoding is known, blocks go straight through.
  if (from_[input_] != nullptr) return convert_block(block, out);
  held_.append(block);
  held_above_ascii_ = held_above_ascii_ || above_ascii(block);
  // Holding goes on below kAutoMost unless at least kAutoLeast bytes are held and one of them is
  // above ASCII. For example, 70 KiB of ASCII keeps holding, and the first byte above 0x7F then
  // triggers the pick.
  if (held_.size() < kAutoMost && (held_.size() < kAutoLeast || !held_above_ascii_)) return 0;
  return convert_held(out, false);
}

std::size_t EncodingConverter::convert_block(std::string_view block, char* out) {
  // The in-place checks run before conversion. A stop they find writes nothing of this block.
  if (in_place_) check(block);
  if (Refused()) return 0;
  char* to = out;
  // When line ends are changed, the conversion writes into `staged_`, and `deliver` writes the
  // rewritten text into `out`.
  if (options_.line_ends != conv::LineEnds::kKeep) {
    staged_.resize(converter_->max_output(block.size()));
    to = staged_.data();
  }
  const conv::Converter::Output r = converter_->feed(block, to);
  if (!r.result.ok()) {
    // The output written before the stop is still delivered.
    stop_at(r.result, block);
  } else if (count_lines_) {
    count_lines(block);
  }
  input_offset_ += block.size();
  // A stop finishes the line-end writer, so a held line end is not lost.
  return deliver(r.written, out, block, Refused());
}

std::size_t EncodingConverter::End(char* out) {
  std::size_t held = 0;
  if (from_[input_] == nullptr) held = convert_held(out, true);
  out += held;
  // After a malformed or unmappable stop the converter is still finished. Every other stop has
  // nothing more to write.
  if (Refused() && stop_.kind != Stop::kMalformed && stop_.kind != Stop::kUnmappable) return held;
  char* to = out;
  if (options_.line_ends != conv::LineEnds::kKeep) {
    staged_.resize(converter_->max_output(0));
    to = staged_.data();
  }
  const conv::Converter::Output r = converter_->finish(to);
  // A sequence cut off at the input's end is reported only when nothing stopped earlier.
  if (!r.result.ok() && !Refused()) stop_at(r.result, {});
  // The line-end writer is finished only at a stop or after the last input, so a line end split
  // between inputs is written once.
  const std::size_t n = held + deliver(r.written, out, {}, Refused() || input_ + 1 == inputs_);
  counts_.push_back(converter_->counts());
  if (in_place_ && !Refused()) {
    if (utf8_check_) check_out_.resize(std::max(check_out_.size(), utf8_check_->max_output(0)));
    // The UTF-8 check must also finish cleanly, with no cut-off sequence, for the input to count
    // as UTF-8 already.
    if (utf8_check_ && above_ascii_ && utf8_check_->finish(check_out_.data()).result.ok()) {
      stop_.kind = Stop::kAlreadyTarget;
    } else if (same_->same()) {
      stop_.kind = Stop::kUnchanged;
    }
  }
  return n;
}

std::optional<std::uint64_t> EncodingConverter::Finish() {
  if (!Refused()) return std::nullopt;
  return stop_.offset;
}

void EncodingConverter::stop_at(const conv::Result& result, std::string_view block) {
  stop_.kind = result.status == conv::Status::kMalformed ? Stop::kMalformed : Stop::kUnmappable;
  stop_.offset = result.position;
  if (stop_.kind == Stop::kUnmappable) stop_.character = converter_->refused_character();
  if (!count_lines_) return;
  // A sequence carried over from the block before starts before this one; the lines before it are counted.
  const std::uint64_t into = result.position > input_offset_ ? result.position - input_offset_ : 0;
  count_lines(block.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(into, block.size()))));
  // The stop's line is one more than the line feeds before it.
  stop_.line = (lines_ ? lines_->count() : 0) + 1;
}

void EncodingConverter::count_lines(std::string_view bytes) {
  if (!lines_) {
    // UTF-16 in the byte order of its mark, big-endian without one.
    const std::size_t more = std::min(bytes.size(), 2 - head_.size());
    head_.append(bytes.substr(0, more));
    bytes.remove_prefix(more);
    if (head_.size() < 2) return;
    lines_.emplace(head_ == "\xFF\xFE" ? conv::Units::kUtf16Le : conv::Units::kUtf16Be);
    // The mark's bytes are fed too, so the counter sees the input as it came.
    lines_->feed(head_);
  }
  lines_->feed(bytes);
}

void EncodingConverter::check(std::string_view block) {
  const conv::Form from = from_[input_]->form;
  // A zero byte outside UTF-16 is taken as binary.
  if (!is_utf16(from) && std::memchr(block.data(), 0, block.size()) != nullptr) {
    stop_.kind = Stop::kBinary;
    return;
  }
  // With a UTF-16 target, a source that is not UTF-16 but opens with a UTF-16 mark is taken as
  // converted already.
  if (input_offset_ == 0 && is_utf16(options_.to->form) && !is_utf16(from) &&
      (block.rfind("\xFF\xFE", 0) == 0 || block.rfind("\xFE\xFF", 0) == 0)) {
    stop_.kind = Stop::kAlreadyTarget;
    return;
  }
  if (utf8_check_) {
    above_ascii_ = above_ascii_ || above_ascii(block);
    check_out_.resize(utf8_check_->max_output(block.size()));
    // The check is dropped on its first failure, so `End` cannot call the input UTF-8.
    if (!utf8_check_->feed(block, check_out_.data()).result.ok()) utf8_check_.reset();
  }
}

std::size_t EncodingConverter::deliver(std::size_t n, char* out, std::string_view in, bool last) {
  if (options_.line_ends != conv::LineEnds::kKeep) {
    n = line_ends_.feed({staged_.data(), n}, out);
    if (last) n += line_ends_.finish(out + n);
  }
  // Sameness compares each input with its final output, after line ends are rewritten.
  if (same_) same_->take(in, {out, n});
  written_ += n;
  return n;
}

WholeRunEnd end_of(const std::string& name, int fd) {
  return name == "-" ? WholeRunEnd{.name = {}, .fd = fd} : WholeRunEnd{.name = name, .fd = -1};
}

Options as_read(const Options& options, const EncodingConverter& converter, std::size_t input) {
  Options read = options;
  // With -f auto, FROM is taken from the pick, which is still null if the input ended before one.
  if (read.from == nullptr) read.from = converter.from(input);
  return read;
}

void tell_picks(EncodingConverter& converter, std::span<const std::string> names, std::ostream& err) {
  // The span is captured, not the names, so the names must outlive the conversion.
  converter.on_pick(
      [names, &err](std::size_t input, const conv::Encoding& from) { err << picked_line(names[input], from) << '\n'; });
}

int run_convert(const Options& options, int in_fd, int out_fd, std::ostream& err) {
  std::vector<std::string> names = options.operands;
  // With no operands, the input is standard input.
  if (names.empty()) names.push_back("-");
  std::vector<WholeRunEnd> inputs;
  for (const std::string& name : names) inputs.push_back(end_of(name, in_fd));
  EncodingConverter converter(options, inputs.size(), false);
  tell_picks(converter, names, err);
  const FileRunOutcome outcome = WholeRun(inputs, end_of(options.output, out_fd), converter, {});
  for (std::size_t k = 0; k < converter.counts().size(); ++k)
    Report(err, names[k], options.output).counts(converter.counts()[k], as_read(options, converter, k));
  if (outcome.done()) {
    const bool left_out = std::any_of(converter.counts().begin(), converter.counts().end(), [](const auto& c) {
      return c.unmappable_skipped > 0 || c.malformed_skipped > 0;
    });
    // Skipped characters make the run fail only when `left_out_fails` is set.
    return left_out && options.left_out_fails ? kExitFailed : kExitDone;
  }
  // A failure is reported under the input begun last.
  const Report report(err, names[converter.input()], options.output);
  // Failures other than a refusal are read, write or open failures, which `failure` reports.
  if (outcome.status != FileRunStatus::kRefused) return report.failure(outcome, false);
  const Options read = as_read(options, converter, converter.input());
  report.stopped(converter.stop(), outcome.output, converter.written(), read);
  Report::stop_hint(err, converter.stop(), read);
  return kExitFailed;
}

}  // namespace cli
