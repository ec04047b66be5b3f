// SPDX-License-Identifier: MIT
#include "cli/conv_tool.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>

#include "cli/convert.h"
#include "cli/detect_modes.h"
#include "cli/i18n.h"
#include "cli/in_place.h"
#include "cli/line_modes.h"
#include "cli/options.h"
#include "cli/report.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "filerun/whole_modes.h"
#include "filerun/whole_run.h"
#include "textfile/sys.h"

using filerun::FileRunMode;
using filerun::FileRunOutcome;
using filerun::NormToUtf8;
using filerun::Recoder;
using filerun::Utf8ToNorm;
using filerun::WholeRun;
using filerun::WholeRunOptions;
using textfile::SysWriteAll;

namespace cli {
namespace {

// What one invocation works on. A file name of "-" (or none) stands for standard input or output.
struct Invocation {
  std::string input = "-";
  std::string output = "-";
  // A view into run's operands vector, starting after the mode name; it stays valid because that
  // vector outlives the call to the mode's action.
  std::span<const std::string> files;  // every operand after the mode
  bool all;
  bool json;
  // The descriptors handed to run, used for the ends whose name is "-".
  int in_fd;
  int out_fd;
  // Held by reference, so an Invocation must not outlive the stream passed to run.
  std::ostream& err;
  // Only the line modes read this: they show progress only when standard error is a terminal.
  bool err_is_terminal;
};

// ---- whole-text conversions -------------------------------------------------------------------------------------

// The whole input converted as one byte string; OUTPUT is replaced only when the whole text converts, and
// standard output or a device gets nothing from an input that is refused in the end.
template <typename Converter>
int whole_text(const Invocation& inv) {
  // A fresh converter for each invocation, so no state carries over between runs.
  Converter converter;
  // Each end is built from its operand together with the matching descriptor, so "-" can resolve
  // to the stream passed to run; the run uses default WholeRunOptions.
  const FileRunOutcome outcome =
      WholeRun(end_of(inv.input, inv.in_fd), end_of(inv.output, inv.out_fd), converter, WholeRunOptions{});
  // A Report naming both ends is built only for a failed outcome, and its status becomes the exit
  // status.
  return outcome.done() ? kExitDone : Report(inv.err, inv.input, inv.output).failure(outcome, false);
}

// One instantiation per line mode; the mode is fixed at compile time and given to run_lines as
// plain data.
template <FileRunMode kMode>
int line_by_line(const Invocation& inv) {
  return run_lines(
      {.mode = kMode, .input = inv.input, .output = inv.output, .err = inv.err, .show_progress = inv.err_is_terminal});
}

// ---- the detector's modes ----------------------------------------------------------------------------------------

int detect_mode(const Invocation& inv) {
  // Detect's lines are collected in memory first, then written in one call, so a write failure is
  // seen once and reported in one place.
  std::ostringstream out;
  const int status = run_detect(inv.files, {.all = inv.all, .json = inv.json}, inv.in_fd, out, inv.err);
  const std::string lines = out.str();
  // A failed write replaces detect's own status with the output error's.
  if (const int error = SysWriteAll(inv.out_fd, lines.data(), lines.size()); error != 0)
    return Report::output_error(inv.err, error);
  // Otherwise detect's status stands; it may report a failure even when every line was written.
  return status;
}

// Repair gets the raw descriptors and writes its text straight to out_fd, unlike detect.
int repair_mode(const Invocation& inv) { return run_repair(inv.input, inv.in_fd, inv.out_fd, inv.err); }

// ---- the modes --------------------------------------------------------------------------------------------------

enum class Group : unsigned char { kWholeText, kLines, kDetector };

// As a mode's most, this means no upper bound: an operand count can never exceed it.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// One row of the mode table: run looks a mode up by name and checks its operand count against
// least and most before calling action.
struct Mode {
  std::string_view name;
  std::string_view summary;
  Group group;
  // How many operands follow the mode, and what the least of them are called in a usage error.
  std::size_t least, most;
  // The words put into the usage error when fewer than least operands follow; empty where least is
  // 0, since that error cannot happen then.
  std::string_view needs;
  int (*action)(const Invocation&);
};

// The order of rows sets the order in which print_help lists each group; find_if returns the first
// row whose name matches. Summaries are marked with N_ so gettext translates them only when the
// help is printed.
constexpr Mode kModes[] = {
    {"win-koi", N_("Windows-1251 (normal text) to KOI8-R"), Group::kWholeText, 0, 2, "",
     whole_text<Recoder<conv::win_koi_into>>},
    {"koi-win", N_("KOI8-R to Windows-1251"), Group::kWholeText, 0, 2, "", whole_text<Recoder<conv::koi_win_into>>},
    {"norm-utf8", N_("Windows-1251 to UTF-8"), Group::kWholeText, 0, 2, "", whole_text<NormToUtf8>},
    {"utf8-norm", N_("UTF-8 to Windows-1251; input that is not UTF-8 is refused"), Group::kWholeText, 0, 2, "",
     whole_text<Utf8ToNorm>},
    {"encode", N_("Windows-1251 to UTF-8"), Group::kLines, 2, 2, N_("INPUT and OUTPUT"),
     line_by_line<FileRunMode::kEncode>},
    {"decode", N_("UTF-8 to Windows-1251; a line that is not UTF-8 becomes an empty line"), Group::kLines, 2, 2,
     N_("INPUT and OUTPUT"), line_by_line<FileRunMode::kDecode>},
    {"detect", N_("name the encoding of each FILE: NAME: ENCODING LANGUAGE CONFIDENCE"), Group::kDetector, 1, kAny,
     N_("a FILE"), detect_mode},
    {"repair", N_("undo mojibake in FILE (or standard input); the text goes to standard output"), Group::kDetector, 0,
     1, "", repair_mode},
};

void print_help(std::ostream& out) {
  // Pads each name to column 12 after the two leading spaces: "win-koi" (7 characters) gets 5
  // spaces, and a name of 11 characters or more gets just 1.
  const auto list = [&](Group group) {
    for (const Mode& m : kModes) {
      if (m.group != group) continue;
      out << "  " << m.name << std::string(12 - std::min<std::size_t>(m.name.size(), 11), ' ')
          << gettext(std::string(m.summary).c_str()) << '\n';
    }
  };
  // Each _() string is translated, while the usage lines with the program name stay untranslated.
  out << _("Usage:") << ' ' << kProgram << " -f FROM [-t TO[//TRANSLIT][//IGNORE]] [-o OUTPUT] [OPTION...] [FILE...]\n"
      << "       " << kProgram << " -f FROM [-t TO] --in-place [-r] [OPTION...] FILE...\n"
      << "       " << kProgram << " MODE [INPUT [OUTPUT]]\n"
      << "       " << kProgram << " encode|decode INPUT OUTPUT\n"
      << "       " << kProgram << " detect [--all] [--format=text|json] FILE...\n"
      << "       " << kProgram << " repair [FILE]\n"
      << _("Converts text between its encodings: the Cyrillic ones — Windows-1251 (normal text), KOI8-R, KOI8-U,\n"
           "KOI8-RU, DOS 866 and 1125, ISO 8859-5, Mac Cyrillic — the single-byte pages of Western and Central "
           "Europe,\n"
           "Greece, Turkey and the Baltic that folders hold beside them, UTF-8, UTF-16 and UCS-2.\n")
      << '\n'
      << _("Converting from one encoding to another, as iconv does: the FILEs (standard input without one, or for\n"
           "'-') one after another into OUTPUT or standard output.\n"
           "  -f, --from-code=NAME      the input's encoding; auto: each input's likeliest, named on standard error\n"
           "  --min-confidence=P        with -f auto: convert only inputs whose encoding is this sure (default 0.99)\n"
           "  -t, --to-code=NAME        the output's encoding (default: the locale's), with iconv's suffixes:\n"
           "                            //TRANSLIT writes look-alikes (as --subst), //IGNORE leaves out what fails\n"
           "  -o, --output=FILE         write to FILE, which is replaced only when everything was converted\n"
           "  -l, --list                list the encodings by their names\n"
           "  -c                        leave out characters that TO lacks and malformed input\n"
           "  --subst=best-fit          write characters that TO lacks as a look-alike or '?' (with -c as well)\n"
           "  -s, --silent              say nothing of what was left out or written as a look-alike\n"
           "  --bom                     start UTF-8 or UTF-16 output with a byte-order mark\n"
           "  --line-ends=crlf|lf|keep  write every line end as CR LF or LF, or keep them (the default)\n"
           "  --in-place                convert each FILE into itself, keeping its permissions and links\n"
           "  -r, --recursive           with --in-place: convert the files in the folders named, and below\n"
           "  -v, --verbose             with --in-place: name each file converted\n")
      << _("A character that TO lacks, or malformed input, stops the conversion with its line and byte offset,\n"
           "unless -c, --subst or a suffix of TO is given. A byte-order mark on UTF-8 or UTF-16 input is read, not\n"
           "converted; UTF-16 without one is little-endian. With -f auto, each input's encoding is picked from its\n"
           "first 64 KiB (more, up to 1 MiB, while they are plain ASCII); an input whose encoding is unknown, East\n"
           "Asian (named, not converted) or less sure than --min-confidence is not converted: in place it is left\n"
           "as it is with a note, otherwise the run stops with the reason. In place, files that hold NUL bytes (no\n"
           "text), that are in TO already, or that converting would not change are left as they are, with a note.\n")
      << '\n'
      << _("Whole-text modes convert the input as one byte string:\n");
  // The help lists the whole-text modes first, then the line modes, then the detector's modes.
  list(Group::kWholeText);
  out << _("INPUT and OUTPUT default to standard input and output; '-' names them too.\n") << '\n'
      << _("Line modes convert the file INPUT line by line into the file OUTPUT, as the window's file group\n"
           "does: each line loses the blanks and control bytes at its ends and is written with a CR LF line end.\n");
  list(Group::kLines);
  out << '\n' << _("The detector's modes ('-' names standard input):\n");
  list(Group::kDetector);
  out << _("  --all                     with detect: every reading of each file, the likeliest first\n"
           "  --format=text|json        with detect: a line of text a file (the default), or a JSON object a line\n"
           "Detect's lines have three fields after the name, '-' where one does not apply: 'a.txt: ascii - 100.0%',\n"
           "'b.bin: binary - -'. JSON gives name, encoding, language (null where none) and confidence (0 to 1, null\n"
           "where none); with --all, readings: the further readings; a file that cannot be read gives name and error.\n"
           "Repair says on standard error which wrong reading it undid, or 'nothing undone'; text that is fine,\n"
           "damage of a kind it does not know, and text that is not UTF-8 are written as they are.\n")
      << _("A file of two encodings by lines, some lines UTF-8 and the others not, is 'mixed', with both\n"
           "and the line where the second begins: 'c.txt: mixed - - windows-1251 ru, utf-8 ru from line 120'\n"
           "(in JSON, mixed: first, second and line); -f auto does not convert it.\n")
      << '\n'
      << _("A named OUTPUT file is replaced only at the end of a run that read and wrote everything; until then,\n"
           "and after a failed run, it keeps its content. A FIFO waits for its other end, as with cat.\n")
      << '\n'
      << _("  -h, --help                show this help and exit\n"
           "      --usage               show a short usage and exit\n"
           "  -V, --version             show the version and exit\n")
      << '\n'
      << _("Exit status: 0 done (with -c, also when something was left out, as with glibc's iconv); 1 the input\n"
           "could not be converted, something of it was left out (//IGNORE, a line that is not UTF-8, bytes after\n"
           "a Ctrl-Z that ended a line or the text) or a file could not be read or written; 2 usage error.\n");
}

// The short usage of --usage, as GNU tools give it.
std::string usage() {
  // Continuation lines line up under the first option: "Usage: " is 7 characters, plus the program
  // name, plus the space after it; an 8-character name gives 16 spaces.
  const std::string indent(std::string("Usage: ").size() + kProgram.size() + 1, ' ');
  return std::string(_("Usage:")) + " " + std::string(kProgram) +
         " [-clsvrhV] [-f NAME] [-t NAME[//TRANSLIT][//IGNORE]] [-o FILE] [--from-code=NAME]\n" + indent +
         "[--to-code=NAME] [--output=FILE] [--list] [--subst=best-fit] [--silent] [--bom]\n" + indent +
         "[--line-ends=crlf|lf|keep] [--in-place] [--recursive] [--verbose] [--help] [--usage]\n" + indent +
         "[--version] [FILE...]\n" + "       " + std::string(kProgram) + " MODE [INPUT [OUTPUT]]\n" + "       " +
         std::string(kProgram) + " detect [--all] [--format=text|json] FILE...\n" + "       " + std::string(kProgram) +
         " repair [FILE]\n";
}

// The encodings, one a line: the name, then the other names that name it; last "auto", which -f takes too.
std::string encoding_list() {
  std::string text;
  // One line per encoding, in the order conv::encodings() gives them.
  for (const conv::Encoding& e : conv::encodings()) {
    text += e.name;
    // Aliases follow the name, each after ", ", as in "name, alias1, alias2".
    for (std::string_view alias : e.aliases) text.append(", ").append(alias);
    text += '\n';
  }
  // "auto" is added by hand at the end.
  return text + "auto\n";
}

// The encoding of the user's locale, as the C library names it ("UTF-8", "KOI8-R", "ANSI_X3.4-1968").
std::string locale_encoding() {
  // nl_langinfo reports the codeset of the current LC_CTYPE locale; the null check keeps a
  // std::string from being built from a null pointer.
  const char* codeset = nl_langinfo(CODESET);
  return codeset == nullptr ? "" : codeset;
}

// Help and version text go to standard output.
int print_to(int fd, const std::string& text, std::ostream& err) {
  // SysWriteAll returns 0 on success and an error number otherwise, which output_error turns into
  // the exit status.
  const int error = SysWriteAll(fd, text.data(), text.size());
  return error == 0 ? kExitDone : Report::output_error(err, error);
}

}  // namespace

// Parses the arguments, then either runs a one-shot action or hands over to a named mode; every
// path returns an exit status rather than exiting.
int run(const std::vector<std::string>& args, int in_fd, int out_fd, std::ostream& err, bool err_is_terminal) {
  Options options;
  // The locale's encoding goes to the parser, which uses it as the default target for -t.
  if (const std::optional<UsageProblem> problem = parse_options(args, locale_encoding(), options))
    return Report::usage_error(err, *problem);
  switch (options.action) {
    case Options::Action::kHelp: {
      std::ostringstream help;
      print_help(help);
      return print_to(out_fd, help.str(), err);
    }
    case Options::Action::kUsage:
      return print_to(out_fd, usage(), err);
    case Options::Action::kVersion:
      // KESTRELON_VERSION is a string literal, so it joins the neighbouring literals at compile
      // time.
      return print_to(out_fd, std::string(kProgram) + " " KESTRELON_VERSION "\n", err);
    case Options::Action::kList:
      return print_to(out_fd, encoding_list(), err);
    case Options::Action::kConvert:
      // The iconv-style conversion runs either into each file in place or from the given inputs
      // into one output.
      return options.in_place ? run_in_place(options, err) : run_convert(options, in_fd, out_fd, err);
    case Options::Action::kMode:
      // Only the named modes get past the switch.
      break;
  }

  // operands[0] is the mode name; the kMode action relies on the parser leaving at least one
  // operand.
  const std::vector<std::string>& operands = options.operands;
  const auto mode =
      std::find_if(std::begin(kModes), std::end(kModes), [&](const Mode& m) { return m.name == operands[0]; });
  if (mode == std::end(kModes)) return Report::usage_error(err, {UsageProblem::kUnknownMode, operands[0]});
  // The mode name itself does not count as a file operand.
  const std::size_t files = operands.size() - 1;
  // Too many is checked before too few, so "win-koi a b c" (3 operands against at most 2) gives
  // kTooManyOperands.
  if (files > mode->most) return Report::usage_error(err, {UsageProblem::kTooManyOperands});
  if (files < mode->least) return Report::usage_error(err, {UsageProblem::kModeNeedsFiles, operands[0], mode->needs});
  // --all and --format are detect's options only; any other mode refuses them rather than ignoring
  // them.
  if (options.all && mode->name != "detect") return Report::usage_error(err, {UsageProblem::kAllWithoutDetect});
  if (options.format_given && mode->name != "detect")
    return Report::usage_error(err, {UsageProblem::kFormatWithoutDetect});
  // The line modes work on named files only; "./-" names a file called "-".
  if (mode->group == Group::kLines && (operands[1] == "-" || operands[2] == "-"))
    return Report::usage_error(err, {UsageProblem::kModeWithoutStreams, operands[0]});

  // input and output keep their "-" defaults unless operands follow.
  Invocation inv{.files = std::span(operands).subspan(1),
                 .all = options.all,
                 .json = options.json,
                 .in_fd = in_fd,
                 .out_fd = out_fd,
                 .err = err,
                 .err_is_terminal = err_is_terminal};
  // For detect, input also takes the first FILE, but detect_mode reads its files from the span
  // instead.
  if (operands.size() > 1) inv.input = operands[1];
  if (operands.size() > 2) inv.output = operands[2];
  // The mode's action returns the process's exit status.
  return mode->action(inv);
}

}  // namespace cli
