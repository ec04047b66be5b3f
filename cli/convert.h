// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv -f FROM -t TO: FILEs (or standard input) converted one after another into OUTPUT (or standard
// output), as iconv converts them, and the block converter that the conversion in place uses too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/stop.h"
#include "conv/converter.h"
#include "conv/line_ends.h"
#include "filerun/whole_run.h"

namespace cli {

// Converts the inputs of a run from the options' FROM to TO, with their ways for characters TO lacks, malformed
// input, a byte-order mark and line ends. Each input starts afresh (its own byte-order mark, its own cut-off end);
// the output has at most one byte-order mark, at its start. Where the conversion can stop, the lines of the input
// are counted, so that the stop can be told by its line.
//
// With -f auto each input's first bytes are held until they are enough for the detector (kAutoLeast bytes with
// one above ASCII, or kAutoMost, or the whole input), its encoding is picked from them, and they are converted
// with the rest. In place, an input that is in TO already is left alone.
class EncodingConverter final : public filerun::BlockConverter {
 public:
  static constexpr std::size_t kAutoLeast = std::size_t{64} << 10;
  static constexpr std::size_t kAutoMost = std::size_t{1} << 20;

  // `inputs`: how many the run has. `in_place`: the checks of a conversion in place (binary, already converted,
  // unchanged), which stop it.
  EncodingConverter(const Options& options, std::size_t inputs, bool in_place);
  ~EncodingConverter() override;

  std::size_t MaxOut(std::size_t in) const override;
  void Begin(std::size_t index) override;
  std::size_t Convert(std::string_view block, char* out) override;
  std::size_t End(char* out) override;
  // Standard output gets the text converted before a stop, as iconv gives it.
  bool MayRefuse() const override { return false; }
  bool Refused() const override { return stop_.kind != Stop::kNone; }
  std::optional<std::uint64_t> Finish() override;

  // The input begun last, and why it stopped.
  std::size_t input() const { return input_; }
  const Stop& stop() const { return stop_; }
  // What was dropped or substituted in each input that ended.
  const std::vector<conv::ConvertCounts>& counts() const { return counts_; }
  // The bytes of output so far.
  std::uint64_t written() const { return written_; }
  // The encoding input `index` was read in: FROM, or the one picked for it (null before it was picked).
  const conv::Encoding* from(std::size_t index) const { return index < from_.size() ? from_[index] : nullptr; }
  // With -f auto: called with an input's index and the encoding picked for it.
  void on_pick(std::function<void(std::size_t, const conv::Encoding&)> told) { on_pick_ = std::move(told); }

 private:
  class Sameness;
  // Sets up the conversion of the input begun last from `from`.
  void start(const conv::Encoding& from);
  // -f auto: picks the encoding of the input begun last from the bytes held, and converts them. `whole`: they
  // are the whole input.
  std::size_t convert_held(char* out, bool whole);
  std::size_t convert_block(std::string_view block, char* out);
  void stop_at(const conv::Result& result, std::string_view block);
  void count_lines(std::string_view bytes);
  void check(std::string_view block);
  std::size_t deliver(std::size_t n, char* out, std::string_view in, bool last);

  const Options& options_;
  const std::size_t inputs_;
  const bool in_place_;
  bool count_lines_ = false;                 // the conversion can stop
  std::vector<const conv::Encoding*> from_;  // of each input begun
  std::function<void(std::size_t, const conv::Encoding&)> on_pick_;
  std::string held_;  // -f auto: the first bytes of the input, until its encoding is picked
  bool held_above_ascii_ = false;
  std::optional<conv::Converter> converter_;
  conv::LineEndWriter line_ends_;
  std::vector<char> staged_;  // the conversion's output before its line ends are written
  std::size_t input_ = 0;
  std::uint64_t input_offset_ = 0;  // of the block being converted, in its input
  std::uint64_t written_ = 0;
  Stop stop_;
  std::vector<conv::ConvertCounts> counts_;

  std::optional<conv::LineFeedCounter> lines_;
  std::string head_;  // UTF-16 whose byte order its mark gives: the first bytes, until they tell it

  // In place: whether the input reads as UTF-8 too (it is UTF-8 already), and whether the output repeats it.
  std::optional<conv::Converter> utf8_check_;
  std::vector<char> check_out_;
  bool above_ascii_ = false;
  std::unique_ptr<Sameness> same_;
};

// A file name as an end of a run: "-" stands for the descriptor `fd`.
filerun::WholeRunEnd end_of(const std::string& name, int fd);

// `options` with FROM the encoding that input `input` of `converter` was read in: -f auto's pick.
Options as_read(const Options& options, const EncodingConverter& converter, std::size_t input);
// With -f auto, says on `err` the encoding picked for each input, named by `names`, as it is picked.
void tell_picks(EncodingConverter& converter, std::span<const std::string> names, std::ostream& err);

// Runs `options` (Action::kConvert, not in place): the operands, or standard input, into the output. Tells on `err`
// what was dropped or substituted, and what stopped the conversion. Gives the exit status.
int run_convert(const Options& options, int in_fd, int out_fd, std::ostream& err);

}  // namespace cli
