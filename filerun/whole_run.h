// SPDX-License-Identifier: MIT
#pragma once
// A whole-text conversion from one or more files (or descriptors) to another: each input read a block at a time to
// its end, whatever its size said, each block converted into one reused buffer and written out, the inputs one
// after another into the one output. The output is a ReplacingOutput, so a failed, refused or cancelled run leaves an
// existing output as it was; a conversion that may refuse its input sends nothing to a stream (standard output, a
// device, a FIFO) before the whole input is checked: a single input that is a regular file is read twice, checked
// on the first read and converted on the second (when the conversion can restart), any other is held in an
// unnamed temporary file meanwhile. Standard output redirected into a regular file that ends where it is written
// (not in append mode) gets the text as it comes, and is cut back to its old length when the input is refused.
//
//   Recoder converter;   // a BlockConverter
//   const FileRunOutcome r = WholeRun({.name = "in.txt"}, {.fd = 1}, converter, {});
//   const WholeRunEnd parts[] = {{.name = "a.txt"}, {.fd = 0}};
//   const FileRunOutcome r = WholeRun(parts, {.name = "all.txt"}, converter, {});

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "filerun/outcome.h"

namespace filerun {

// The input bytes read, converted and written at a time. Measured here (kestrelon_whole_run_bench, into a file,
// a busy machine): 256 KiB took 3-10 % less time than 128 KiB in every mode; 1 MiB helped the UTF-8 conversions
// by 7-20 % but slowed the byte recodings by 15-25 %, whose block and its recoding no longer stay in the 1 MiB
// second-level cache.
inline constexpr std::size_t kWholeRunBlock = std::size_t{256} << 10;

// Converts a text block by block, carrying over what a block's end cuts in two. In a run over several inputs, each
// goes Begin, Convert..., End in turn.
class BlockConverter {
 public:
  virtual ~BlockConverter() = default;
  // The most bytes Convert writes for `in` input bytes; End writes at most MaxOut(0).
  virtual std::size_t MaxOut(std::size_t in) const = 0;
  // Input number `index` of the run (from 0) begins. It is opened after this call: a failure to open or read it
  // is the failure of the input begun last.
  virtual void Begin(std::size_t /*index*/) {}
  // Converts the next block into `out`; gives the bytes written.
  virtual std::size_t Convert(std::string_view block, char* out) = 0;
  // Whether `out` may be the block itself (MaxOut(in) <= in), so that a run needs no second buffer: the text then
  // goes out of the one buffer it was read into.
  virtual bool ConvertsInPlace() const { return false; }
  // The input has ended: writes what its end settles (a sequence it cut off) into `out`; gives the bytes written.
  virtual std::size_t End(char* /*out*/) { return 0; }
  // Whether the conversion can refuse its input at all.
  virtual bool MayRefuse() const { return false; }
  // Whether Restart can make the conversion forget what it has seen, so that a regular-file input can be checked
  // on a first read and converted on a second.
  virtual bool CanRestart() const { return false; }
  virtual void Restart() {}
  // The first read of such a check: takes the next block as Convert would, but only to find whether the input is
  // refused. `scratch` has room for MaxOut(block.size()) bytes; this default converts into it and drops the result.
  virtual void Check(std::string_view block, char* scratch);
  // The input is refused already, so that the rest need not be read.
  virtual bool Refused() const { return false; }
  // After the last input, or the one refused: the offset of the byte of that input where it was refused, if it was.
  virtual std::optional<std::uint64_t> Finish() { return std::nullopt; }
};

// One end of a run: a named file, or (without a name) a descriptor that the caller keeps open.
struct WholeRunEnd {
  std::string_view name;
  int fd = -1;
};

struct WholeRunOptions {
  bool wait_for_peer = true;  // as FileRunOptions::wait_for_peer
  FileRunControl* control = nullptr;
  std::size_t block = kWholeRunBlock;             // input bytes at a time
  textfile::FolderSyncs* folder_syncs = nullptr;  // where the output's folder waits for its sync (see OutputOptions)
};

// Runs the conversion of `inputs` (at least one), in order, into `output`. The first input is opened before the
// output, so that a failure to open it makes and empties nothing; each later one when the one before has ended.
// The first failure, or a refusal, ends the run. The outcome's summary tells only bytes_read, of all inputs; a
// refusal is status kRefused. An input file whose size at its end is not the size it had when it was opened
// fails as kInputFailed at kRead with `input_changed` set.
FileRunOutcome WholeRun(std::span<const WholeRunEnd> inputs, const WholeRunEnd& output, BlockConverter& converter,
                        const WholeRunOptions& options);

inline FileRunOutcome WholeRun(const WholeRunEnd& input, const WholeRunEnd& output, BlockConverter& converter,
                               const WholeRunOptions& options) {
  return WholeRun(std::span(&input, 1), output, converter, options);
}

}  // namespace filerun
