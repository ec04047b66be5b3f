// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv's detector modes, and the choice that "-f auto" makes:
//   kestrelon-conv detect [--all] [--format=text|json] FILE...   which encoding each file is in
//   kestrelon-conv repair [FILE]            mojibake undone, the text to standard output
// A FILE of "-" is standard input. Messages for the user go to `err` (cli/report.h); the exit status is 0 when
// every file was read (and, for repair, its text written), 1 when one could not be.

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "conv/registry.h"
#include "detect/detect.h"

namespace cli {

struct DetectFormat {
  bool all = false;   // every reading, not only the likeliest
  bool json = false;  // a JSON object a line, for scripts
};

// One line per file on `out`: its name, the likeliest encoding, the language the text looks like and the
// confidence ("notes.txt: koi8-r ru 99.9%"); every line has the three fields, '-' where one does not apply:
// "NAME: ascii - 100.0%" for text of ASCII alone (the same in every encoding here), "NAME: binary - -" for data
// that is not text. With `all`, each further reading follows on a line of its own, indented, the likeliest first.
// Names with control characters or bytes that are not UTF-8 are quoted.
// With `json`, one object a line instead: {"name":"a.txt","encoding":"koi8-r","language":"ru","confidence":0.9990}
// (language and confidence null for binary data, language null for ASCII), with `all` also "readings": [{encoding,
// language, confidence}...] of the further readings; a file that cannot be read gives {"name":...,"error":...}.
int run_detect(std::span<const std::string> files, DetectFormat format, int in_fd, std::ostream& out,
               std::ostream& err);

// The line (or lines, with `all`) run_detect prints for a file `name` whose bytes the detector judged so.
std::string verdict_line(const std::string& name, const detect::Detection& d, DetectFormat format);

// The text of `file` with its wrong readings undone (detect/repair.h), written to `out_fd`; on `err`, which chain
// was undone ("kestrelon-conv: undid utf-8 read as windows-1251") or "kestrelon-conv: nothing undone". Text that is
// fine, damage of a kind repair does not model, and text that is not UTF-8 are written as they are.
int run_repair(const std::string& file, int in_fd, int out_fd, std::ostream& err);

// "-f auto": the encoding to convert from for an input whose bytes (the whole of a file, or as much of a stream as
// is at hand) are `bytes`, when the detector is sure of it. ASCII counts as UTF-8, UTF-16 with a byte-order mark as
// "utf-16"; bytes that look like no text at all as UTF-8, which refuses what it cannot read. Not converted, with
// the reason in `why`: text whose encoding is unknown, text in an East Asian encoding (named, not converted), and
// text whose likeliest reading has a confidence below `min_confidence`:
//   "its encoding is unknown"
//   "it looks like shift_jis (ja), which kestrelon-conv does not convert"
//   "it looks like windows-1252 (de) with a confidence of 93.1%, below --min-confidence=0.99"
struct Pick {
  const conv::Encoding* encoding;  // nullptr: not converted
  std::string why;
  bool low_confidence = false;  // found, but less sure than `min_confidence`
  bool binary = false;          // not text: `encoding` is UTF-8 only so that the run can tell what it holds
};
inline constexpr double kMinConfidence = 0.99;  // --min-confidence's default
Pick pick_encoding(std::string_view bytes, double min_confidence = kMinConfidence);

// What "-f auto" says on standard error: "kestrelon-conv: 'a.txt' looks like koi8-r".
std::string picked_line(std::string_view name, const conv::Encoding& encoding);

// "--in-place -f auto -t TARGET": whether a file whose bytes are `bytes` already reads as the same text in
// `target` (plain ASCII in any ASCII-based target; UTF-8 in UTF-8; a page in itself), so that it is left alone.
bool already_in(std::string_view bytes, const conv::Encoding& target);

}  // namespace cli
