// SPDX-License-Identifier: MIT
#pragma once
// kestrelon-conv's command line, read the GNU way (getopt_long): options and operands in any order, "--" ends the
// options, long options may be shortened to any prefix that names one option alone.
//
//   kestrelon-conv -f FROM|auto [-t TO[//TRANSLIT][//IGNORE]] [-o OUTPUT] [-c] [--subst=best-fit] [-s] [--bom]
//   [--line-ends=crlf|lf|keep] [FILE...] kestrelon-conv -f FROM [-t TO] ... --in-place [-r] [-v] FILE...
//   kestrelon-conv -l | -h | --usage | -V
//   kestrelon-conv MODE [INPUT [OUTPUT]]            kestrelon-conv encode|decode INPUT OUTPUT
//   kestrelon-conv detect [--all] [--format=text|json] FILE...           kestrelon-conv repair [FILE]
//
// Any option of the first two forms makes a command of those forms, whose operands are all files; without one, the
// first operand is a mode. TO takes glibc's suffixes, in any letter case and order: //TRANSLIT writes look-alikes (as
// --subst=best-fit), //IGNORE leaves out what cannot be converted (as -c, but what is left out still makes the exit
// status 1, as glibc's iconv has it); "//TRANSLIT,IGNORE" is read as both, and a suffix FROM has or an unknown one is
// passed over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/converter.h"
#include "conv/line_ends.h"
#include "conv/registry.h"

namespace cli {

struct Options {
  enum class Action : unsigned char {
    kMode,     // operands[0] is a mode, the rest its files
    kConvert,  // from FROM to TO; the operands are the input files
    kList,     // list the encodings
    kHelp,
    kUsage,  // the short usage
    kVersion,
  };
  Action action = Action::kMode;

  const conv::Encoding* from = nullptr;  // null with from_auto
  bool from_auto = false;                // -f auto: each input's own encoding, as the detector picks it
  double min_confidence = 0.99;          // -f auto converts only readings at least this sure
  const conv::Encoding* to = nullptr;
  std::string output = "-";  // "-": standard output
  conv::Unmappable unmappable = conv::Unmappable::kFail;
  conv::Malformed malformed = conv::Malformed::kFail;
  bool left_out_fails = true;  // what -c or //IGNORE left out makes the exit status 1; not with -c, as in glibc
  bool silent = false;         // -s: no notes of what was left out or substituted
  bool bom = false;
  conv::LineEnds line_ends = conv::LineEnds::kKeep;
  bool in_place = false;
  bool recursive = false;
  bool verbose = false;
  bool all = false;           // detect --all
  bool json = false;          // detect --format=json
  bool format_given = false;  // --format, which only detect takes
  std::vector<std::string> operands;
};

// What is wrong with a command line; cli/report.h words it.
struct UsageProblem {
  enum Kind : unsigned char {
    kUnknownOption,        // detail: the option as given
    kAmbiguousOption,      // detail: the option as given
    kMissingArgument,      // detail: the option
    kUnwantedArgument,     // detail: the option as given, with its argument
    kBadChoice,            // detail: the option as given; choices: what it takes
    kUnknownEncoding,      // detail: the name
    kAutoOutput,           // -t auto: the detector picks an input's encoding only
    kNoFrom,               // the input's encoding is not given
    kNoTo,                 // detail: the locale's encoding, which is not one of the list
    kBomOnPage,            // detail: the output's encoding
    kInPlaceWithOutput,    // --in-place and -o together
    kInPlaceWithoutFiles,  // --in-place without FILE
    kInPlaceStandardInput,
    kRecursiveWithoutInPlace,
    kNoMode,
    kUnknownMode,      // detail: the operand
    kModeWithOptions,  // detail: the mode
    kTooManyOperands,
    kModeNeedsFiles,      // detail: the mode; choices: the operands it needs
    kModeWithoutStreams,  // detail: the mode
    kAllWithoutDetect,
    kFormatWithoutDetect,
  };
  Kind kind;
  std::string detail = {};
  std::string_view choices = {};
};

// Reads `args` (without the program's name). `locale_encoding` is the encoding of the user's locale, the output's
// encoding when -t is not given. Gives the problem of a command line that is wrong; a mode and its operands are
// the caller's to check.
std::optional<UsageProblem> parse_options(const std::vector<std::string>& args, std::string_view locale_encoding,
                                          Options& options);

}  // namespace cli
