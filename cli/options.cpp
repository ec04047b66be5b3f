// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace {

// The long options without a short form.
enum : int { kSubst = 256, kBom, kLineEnds, kInPlace, kAll, kUsage, kFormat, kMinConfidence };

// Only f, t and o are followed by ':', so -f, -t and -o take an argument; c, l, s, r, v, h and V
// are flags.
constexpr char kShortOptions[] = ":f:t:o:clsrvhV";  // ':' first: a missing argument is told apart
// A long option with a short form returns that letter, so both spellings meet in one case of
// parse_options; the nullptr entry ends the table, which refused() also walks.
const option kLongOptions[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"subst", required_argument, nullptr, kSubst},
    {"bom", no_argument, nullptr, kBom},
    {"line-ends", required_argument, nullptr, kLineEnds},
    {"in-place", no_argument, nullptr, kInPlace},
    {"recursive", no_argument, nullptr, 'r'},
    {"verbose", no_argument, nullptr, 'v'},
    {"all", no_argument, nullptr, kAll},
    {"silent", no_argument, nullptr, 's'},
    {"format", required_argument, nullptr, kFormat},
    {"min-confidence", required_argument, nullptr, kMinConfidence},
    {"help", no_argument, nullptr, 'h'},
    {"usage", no_argument, nullptr, kUsage},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Each is named in a kBadChoice problem as the accepted values of its option.
constexpr std::string_view kLineEndChoices = "crlf|lf|keep";
constexpr std::string_view kSubstChoices = "best-fit";
constexpr std::string_view kFormatChoices = "text|json";
constexpr std::string_view kConfidenceChoices = "a number from 0 to 1";

// The problem with the option getopt_long just refused: `arg` is the argument it stood in.
UsageProblem refused(int code, const std::string& arg) {
  // For a long option, the name is `arg` cut at '=', so "--line-ends=x" gives "--line-ends"; a
  // short one is named from optopt, since `arg` may hold several letters.
  const bool long_form = arg.rfind("--", 0) == 0;
  const std::string name = long_form ? arg.substr(0, arg.find('=')) : std::string("-") + static_cast<char>(optopt);
  if (code == ':') return {UsageProblem::kMissingArgument, name};
  if (!long_form) return {UsageProblem::kUnknownOption, name};
  // getopt_long says the same of an option it does not know, one that a prefix leaves open, and one given an
  // argument it does not take.
  const std::string_view prefix = std::string_view(name).substr(2);
  // Counts the long options whose names start with what was typed: "--li" matches "list" and
  // "line-ends", 2.
  std::size_t matches = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name).rfind(prefix, 0) == 0) ++matches;
  }
  if (matches == 0) return {UsageProblem::kUnknownOption, name};
  // Several matches with optopt 0 are taken as an ambiguous abbreviation; otherwise the option was
  // recognised and refused only for its argument, so the whole of `arg` ("--list=x") is reported.
  if (matches > 1 && optopt == 0) return {UsageProblem::kAmbiguousOption, name};
  return {UsageProblem::kUnwantedArgument, arg};
}

// Folds ASCII letters alone, whatever the locale, and std::ranges::equal also requires equal
// lengths: "AUTO" matches "auto", "autos" does not.
bool same_letters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// An encoding's name without glibc's suffixes ("koi8-r//TRANSLIT//IGNORE"), and what they ask for.
struct Suffixes {
  std::string name;
  bool translit = false, ignore = false;
};
// Words after the first "//" are split at '/' or ',' and unknown ones ignored;
// "koi8-r//TRANSLIT//IGNORE" gives the name "koi8-r" and the words "TRANSLIT", "" and "IGNORE", so
// both flags are set.
Suffixes split_suffixes(std::string_view given) {
  Suffixes s;
  const std::size_t at = given.find("//");
  s.name = given.substr(0, at);
  if (at == std::string_view::npos) return s;
  std::string_view rest = given.substr(at + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("/,");
    const std::string_view word = rest.substr(0, end);
    s.translit = s.translit || same_letters(word, "translit");
    s.ignore = s.ignore || same_letters(word, "ignore");
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return s;
}

// glibc's names of some encodings end in a slash ("ISO-10646/UTF8/"), which a suffix's "//" takes in.
const conv::Encoding* find_encoding(const std::string& name) {
  // The slash is added only when the name as given is unknown.
  const conv::Encoding* e = conv::find_encoding(name);
  return e != nullptr ? e : conv::find_encoding(name + "/");
}

}  // namespace

std::optional<UsageProblem> parse_options(const std::vector<std::string>& args, std::string_view locale_encoding,
                                          Options& options) {
  // Reset first, so that a field left over from an earlier call does not survive this one.
  options = {};
  // getopt_long takes char* and reorders its argv, so it works on copies; argv[0] stands for the
  // program name, since parsing starts after it, and argc leaves out the closing nullptr.
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {const_cast<char*>("kestrelon-conv")};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  bool converting = false;
  std::string from, to;
  bool subst = false, omit = false, output_given = false;
  optind = 0;  // from the start, and getopt_long's state afresh
  opterr = 0;  // its messages are ours to word
  for (;;) {
    const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    // Any option other than -l, -h, -V, --all, --usage and --format makes the run a conversion;
    // "--all a.txt" is not one, while "-f x --all" is one and is refused below.
    converting =
        converting || (code != 'l' && code != 'h' && code != 'V' && code != kAll && code != kUsage && code != kFormat);
    switch (code) {
      case 'f':
        from = optarg;
        break;
      case 't':
        to = optarg;
        break;
      case 'o':
        options.output = optarg;
        output_given = true;
        break;
      case 'c':
        omit = true;
        break;
      case kSubst:
        if (std::strcmp(optarg, "best-fit") != 0)
          return UsageProblem{UsageProblem::kBadChoice, "--subst=" + std::string(optarg), kSubstChoices};
        subst = true;
        break;
      case kBom:
        options.bom = true;
        break;
      case kLineEnds: {
        const std::string_view style = optarg;
        if (style == "crlf") {
          options.line_ends = conv::LineEnds::kCrLf;
        } else if (style == "lf") {
          options.line_ends = conv::LineEnds::kLf;
        } else if (style == "keep") {
          options.line_ends = conv::LineEnds::kKeep;
        } else {
          return UsageProblem{UsageProblem::kBadChoice, "--line-ends=" + std::string(style), kLineEndChoices};
        }
        break;
      }
      case kInPlace:
        options.in_place = true;
        break;
      case 's':
        options.silent = true;
        break;
      case kMinConfidence: {
        char* end = nullptr;
        const double p = std::strtod(optarg, &end);
        // Refused when nothing was read, when characters follow the number ("0.9x") or when it
        // lies outside 0 to 1; written as !(...) so that NaN, for which every comparison is false,
        // is refused too.
        if (end == optarg || *end != '\0' || !(p >= 0 && p <= 1))
          return UsageProblem{UsageProblem::kBadChoice, "--min-confidence=" + std::string(optarg), kConfidenceChoices};
        options.min_confidence = p;
        break;
      }
      case 'r':
        options.recursive = true;
        break;
      case 'v':
        options.verbose = true;
        break;
      case kAll:
        options.all = true;
        break;
      case kFormat: {
        const std::string_view format = optarg;
        if (format != "text" && format != "json")
          return UsageProblem{UsageProblem::kBadChoice, "--format=" + std::string(format), kFormatChoices};
        options.json = format == "json";
        options.format_given = true;
        break;
      }
      // These return at once: arguments after them are not looked at and operands stay empty.
      case 'l':
        options.action = Options::Action::kList;
        return std::nullopt;
      case 'h':
        options.action = Options::Action::kHelp;
        return std::nullopt;
      case 'V':
        options.action = Options::Action::kVersion;
        return std::nullopt;
      case kUsage:
        options.action = Options::Action::kUsage;
        return std::nullopt;
      default:
        // Reached for '?' and ':', the codes of a refused option.
        return refused(code, argv[static_cast<std::size_t>(optind - 1)]);  // it stood just before optind
    }
  }
  // getopt_long has moved the operands behind the options, so they run from optind to argc.
  options.operands.assign(argv.begin() + optind, argv.begin() + argc);

  // Without a conversion option the action stays as the reset left it, unless there are no
  // operands at all.
  if (!converting) {
    if (options.operands.empty()) return UsageProblem{UsageProblem::kNoMode};
    return std::nullopt;
  }
  options.action = Options::Action::kConvert;
  // Checked before -f, so "-t x --all" is reported as --all without detect rather than as a
  // missing -f.
  if (options.all) return UsageProblem{UsageProblem::kAllWithoutDetect};
  if (options.format_given) return UsageProblem{UsageProblem::kFormatWithoutDetect};
  if (from.empty()) return UsageProblem{UsageProblem::kNoFrom};
  from = split_suffixes(from).name;  // as glibc's iconv: a suffix on FROM means nothing
  options.from_auto = same_letters(from, "auto");
  if (!options.from_auto) {
    options.from = find_encoding(from);
    if (options.from == nullptr) return UsageProblem{UsageProblem::kUnknownEncoding, from};
  }
  // Without -t the locale's encoding is the target, suffixes included; when that is unknown the
  // problem is kNoTo naming it, not kUnknownEncoding.
  const Suffixes target = split_suffixes(to.empty() ? locale_encoding : std::string_view(to));
  if (same_letters(target.name, "auto")) return UsageProblem{UsageProblem::kAutoOutput};
  options.to = find_encoding(target.name);
  if (options.to == nullptr) {
    return to.empty() ? UsageProblem{UsageProblem::kNoTo, std::string(locale_encoding)}
                      : UsageProblem{UsageProblem::kUnknownEncoding, target.name};
  }
  // -c or //IGNORE skip both unmappable and malformed input; a later --subst or //TRANSLIT
  // overrides only the unmappable case, so "-c --subst=best-fit" substitutes look-alikes yet still
  // skips malformed bytes.
  if (omit || target.ignore) options.unmappable = conv::Unmappable::kSkip, options.malformed = conv::Malformed::kSkip;
  if (subst || target.translit) options.unmappable = conv::Unmappable::kLookAlike;
  // Only -c makes left-out input acceptable; //IGNORE alone still skips, but a run that skipped
  // something fails.
  options.left_out_fails = !omit;
  if (options.bom && options.to->form == conv::Form::kPage)
    return UsageProblem{UsageProblem::kBomOnPage, std::string(options.to->name)};
  // -r needs --in-place, and --in-place needs named files, no -o and no "-" for standard input.
  if (options.recursive && !options.in_place) return UsageProblem{UsageProblem::kRecursiveWithoutInPlace};
  if (options.in_place) {
    if (output_given) return UsageProblem{UsageProblem::kInPlaceWithOutput};
    if (options.operands.empty()) return UsageProblem{UsageProblem::kInPlaceWithoutFiles};
    if (std::find(options.operands.begin(), options.operands.end(), "-") != options.operands.end())
      return UsageProblem{UsageProblem::kInPlaceStandardInput};
  }
  return std::nullopt;
}

}  // namespace cli
