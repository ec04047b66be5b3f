#include "cli/report.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cstdio>
#include <cstring>

#include "cli/convert.h"
#include "cli/options.h"
#include "conv/converter.h"
#include "conv/unicode.h"

namespace cli {
namespace {

std::string Count(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The length of the UTF-8 character at the start of `s` when it is valid and printable, else 0. Printable is
// what the C library's UTF-8 locale says, as for GNU tools in a UTF-8 locale.
std::size_t PrintableLength(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  if (utf8 == static_cast<locale_t>(nullptr)) return 0;  // no UTF-8 locale to ask: escaped, which is safe
  const locale_t old = uselocale(utf8);
  mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = mbrtowc(&wide, s.data(), s.size(), &state);
  const bool printable = length != 0 && length <= 4 && iswprint(static_cast<wint_t>(wide));
  uselocale(old);
  return printable ? length : 0;
}

// A byte as the shell's $'...' writes it.
void Escape(unsigned char b, std::string& out) {
  static constexpr char kLetters[] = {'a', 'b', 't', 'n', 'v', 'f', 'r'};  // 0x07 to 0x0D
  out += '\\';
  if (b >= 0x07 && b <= 0x0D) {
    out += kLetters[b - 0x07];
    return;
  }
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

// A character as "U+20AC '€'": its code, and itself as a file name would be shown.
std::string Character(char32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
  unsigned char bytes[4];
  const unsigned n = conv::encode_utf8(code, bytes);
  return std::string(hex) + " " + Quoted(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// Where a stop is: "line 3, byte offset 17", or "byte offset 17" when the lines were not counted.
std::string Where(const Stop& stop) {
  const std::string offset = "byte offset " + std::to_string(stop.offset);
  return stop.line == 0 ? offset : "line " + std::to_string(stop.line) + ", " + offset;
}

}  // namespace

std::string Quoted(std::string_view name) {
  // A name whose only trouble is a single quote goes in double quotes, when nothing in it is special there.
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain;) {
    const std::size_t n = PrintableLength(name.substr(i));
    plain = n != 0 && std::strchr("\"$`\\!", name[i]) == nullptr;
    i += n;
  }
  if (plain && name.find('\'') != std::string_view::npos) return std::string("\"").append(name).append("\"");

  enum class State { kQuoted, kEscaped } state = State::kQuoted;
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = PrintableLength(name.substr(i));
    if (n == 0) {
      if (state == State::kQuoted) out += "'$'";
      state = State::kEscaped;
      Escape(static_cast<unsigned char>(name[i++]), out);
      continue;
    }
    if (state == State::kEscaped) out += "''";
    state = State::kQuoted;
    if (name[i] == '\'') {
      out += "'\\''";
    } else {
      out.append(name, i, n);
    }
    i += n;
  }
  out += '\'';
  return out;
}

Report::Report(std::ostream& err, std::string_view input, std::string_view output)
    : err_(err),
      in_(input == "-" ? "standard input" : Quoted(input)),
      out_(output == "-" ? "standard output" : Quoted(output)),
      out_named_(output != "-") {}

void Report::Say(const std::string& text) const { err_ << kProgram << ": " << text << '\n'; }

std::string Report::Fate(OutputFate fate) const {
  if (!out_named_) return "";
  switch (fate) {
    case OutputFate::kKept:
      return "; " + out_ + " was left as it was";
    case OutputFate::kNotCreated:
      return "; " + out_ + " was not created";
    case OutputFate::kPartlyWritten:
      return "; " + out_ + " was left partly written";
    case OutputFate::kWrittenInPlace:
      break;  // a device or a pipe: what went out is out
  }
  return "";
}

int Report::Failure(const FileRunOutcome& o, bool lines) const {
  const std::string reason = std::strerror(o.error);
  const std::string fate = Fate(o.output);
  switch (o.status) {
    case FileRunStatus::kDone:
      return kExitDone;
    case FileRunStatus::kSameFile:
      Say(in_ + " and " + out_ + " are the same file; it was left unchanged");
      return kExitFailed;
    case FileRunStatus::kRefused:
      Say("cannot convert " + in_ + ": not valid UTF-8 (malformed or cut-off sequence at byte offset " +
          std::to_string(o.refused_at) + ")" + fate);
      return kExitFailed;
    case FileRunStatus::kCancelled:
      Say("the conversion of " + in_ + " was cancelled" + fate);
      return kExitFailed;
    case FileRunStatus::kInputFailed:
    case FileRunStatus::kOutputFailed:
      break;
  }
  switch (o.step) {
    case FileRunStep::kOpen:
      Say("cannot open " + in_ + ": " + reason);
      break;
    case FileRunStep::kRead:
      Say("cannot read " + in_ + (lines ? " after " + Count(o.summary.lines, "line", "lines") : "") + ": " + reason +
          fate);
      break;
    case FileRunStep::kClose:
      Say("cannot close " + in_ + ": " + reason + fate);
      break;
    case FileRunStep::kCreate:
      Say("cannot create " + out_ + ": " + reason);
      break;
    case FileRunStep::kWrite:
      Say("cannot write " + out_ + ": " + reason + fate);
      break;
    case FileRunStep::kSync:
      Say("cannot write " + out_ + " to the disk: " + reason + fate);
      break;
    case FileRunStep::kReplace:
      Say("cannot put the output in place of " + out_ + ": " + reason + fate);
      break;
    case FileRunStep::kHold:
      Say("cannot keep line " + std::to_string(o.summary.lines) + " of " + in_ + " in a temporary file: " + reason +
          fate);
      break;
    case FileRunStep::kNone:
      Say("cannot convert " + in_ + ": " + reason + fate);
      break;
  }
  return kExitFailed;
}

int Report::Losses(const FileRunSummary& s) const {
  int status = kExitDone;
  if (s.refused_lines > 0) {
    if (s.refused_lines == 1) {
      Say("line " + std::to_string(s.first_refused) + " of " + in_ + " is not valid UTF-8; it was written to " + out_ +
          " as an empty line");
    } else {
      Say(std::to_string(s.refused_lines) + " lines of " + in_ + " are not valid UTF-8, the first is line " +
          std::to_string(s.first_refused) + "; they were written to " + out_ + " as empty lines");
    }
    status = kExitFailed;
  }
  if (s.cut_lines > 0) {
    const std::string were = s.bytes_cut == 1 ? " was" : " were";
    const std::string bytes = Count(s.bytes_cut, "byte", "bytes");
    if (s.cut_lines == 1) {
      Say("a Ctrl-Z ended line " + std::to_string(s.first_cut) + " of " + in_ + " midway; the " + bytes +
          " after it up to the line end" + were + " not converted");
    } else {
      Say("a Ctrl-Z ended " + std::to_string(s.cut_lines) + " lines of " + in_ + " midway, the first is line " +
          std::to_string(s.first_cut) + "; the " + bytes + " after the Ctrl-Z up to their line ends" + were +
          " not converted");
    }
    status = kExitFailed;
  }
  if (s.ctrl_z_ended && s.bytes_after_ctrl_z > 0) {
    Say("a Ctrl-Z ended the text of " + in_ + "; " + (s.after_ctrl_z_exact ? "the " : "at least ") +
        Count(s.bytes_after_ctrl_z, "byte", "bytes") + " after it " +
        (s.bytes_after_ctrl_z == 1 && s.after_ctrl_z_exact ? "was" : "were") + " not converted");
    status = kExitFailed;
  }
  return status;
}

std::string Report::Doing(std::string_view what) const {
  return std::string(kProgram) + ": " + std::string(what) + " " + in_;
}

void Report::Counts(const conv::ConvertCounts& c, const Options& options) const {
  const std::string to(options.to->name);
  if (c.substituted > 0)
    Say(in_ + ": " + Count(c.substituted, "character", "characters") + " that " + to +
        " lacks written as a look-alike or '?'");
  if (c.unmappable_skipped > 0)
    Say(in_ + ": " + Count(c.unmappable_skipped, "character", "characters") + " that " + to + " lacks left out");
  if (c.malformed_skipped > 0)
    Say(in_ + ": " + Count(c.malformed_skipped, "malformed sequence", "malformed sequences") + " of " +
        std::string(options.from->name) + " left out");
}

int Report::Stopped(const Stop& stop, OutputFate fate, std::uint64_t written, const Options& options) const {
  std::string what;
  if (stop.kind == Stop::kUnsure) {
    what = stop.why;
  } else if (stop.kind == Stop::kUnmappable) {
    what = Character(stop.character) + " at " + Where(stop) + " has no equivalent in " + std::string(options.to->name);
  } else {
    what = "malformed " + std::string(options.from->name) + " at " + Where(stop);
  }
  std::string rest = Fate(fate);
  if (!out_named_ || fate == OutputFate::kWrittenInPlace) {
    rest = written == 0 ? "; nothing was written to " + out_
                        : "; " + out_ + " got only the " + Count(written, "byte", "bytes") + " converted before it";
  }
  Say("cannot convert " + in_ + ": " + what + rest);
  return kExitFailed;
}

void Report::StopHint(std::ostream& err, const Stop& stop, const Options& options) {
  if (stop.kind == Stop::kUnmappable) {
    err << kProgram << ": use -c to leave such characters out"
        << (options.to->form == conv::Form::kPage ? ", or --subst=best-fit to write look-alikes" : "") << '\n';
  } else if (stop.kind == Stop::kMalformed) {
    err << kProgram << ": use -c to leave malformed input out, or check the input's encoding (-f)\n";
  } else if (stop.kind == Stop::kUnsure) {
    err << kProgram << ": name the input's encoding with -f"
        << (stop.why.find("confidence") != std::string::npos ? ", or lower --min-confidence" : "") << '\n';
  }
}

void Report::Skipped(const Stop& stop, const Options& options) const {
  switch (stop.kind) {
    case Stop::kBinary:
      Say(in_ + ": skipped, it holds NUL bytes (not text)");
      break;
    case Stop::kAlreadyTarget:
      Say(in_ + ": skipped, it is in " + std::string(options.to->name) + " already");
      break;
    case Stop::kUnchanged:
      Say(in_ + ": skipped, converting it changes nothing");
      break;
    case Stop::kUnsure:
      Say(in_ + ": skipped, " + stop.why);
      break;
    case Stop::kNone:
    case Stop::kMalformed:
    case Stop::kUnmappable:
      break;
  }
}

void Report::Converted() const { Say(in_ + ": converted"); }

void Report::Passed(std::ostream& err, std::string_view path, std::string_view why) {
  err << kProgram << ": " << Quoted(path) << ": " << why << '\n';
}

void Report::CannotList(std::ostream& err, std::string_view path, int error) {
  err << kProgram << ": cannot read the folder " << Quoted(path) << ": " << std::strerror(error) << '\n';
}

void Report::Summary(std::ostream& err, std::uint64_t converted, std::uint64_t skipped, std::uint64_t failed) {
  err << kProgram << ": " << Count(converted, "file", "files") << " converted, " << skipped << " skipped, " << failed
      << " failed\n";
}

int Report::UsageError(std::ostream& err, const UsageProblem& p) {
  const std::string detail = Quoted(p.detail);
  switch (p.kind) {
    case UsageProblem::kUnknownOption:
      return UsageError(err, "unknown option " + detail);
    case UsageProblem::kAmbiguousOption:
      return UsageError(err, "option " + detail + " is ambiguous");
    case UsageProblem::kMissingArgument:
      return UsageError(err, "option " + detail + " needs an argument");
    case UsageProblem::kUnwantedArgument:
      return UsageError(err, "option " + detail + " takes no argument");
    case UsageProblem::kBadChoice:
      return UsageError(err, "invalid argument in " + detail + "; it takes " + std::string(p.choices));
    case UsageProblem::kUnknownEncoding:
      return UsageError(err, "unknown encoding " + detail + " (-l lists them)");
    case UsageProblem::kNoFrom:
      return UsageError(err, "the input's encoding is not given (-f)");
    case UsageProblem::kNoTo:
      return UsageError(err, "the output's encoding is not given (-t), and the locale's, " + detail +
                                 ", is not one this program writes");
    case UsageProblem::kBomOnPage:
      return UsageError(err, "--bom: " + detail + " has no byte-order mark");
    case UsageProblem::kSubstAndOmit:
      return UsageError(err, "-c and --subst cannot be given together");
    case UsageProblem::kInPlaceWithOutput:
      return UsageError(err, "--in-place and -o cannot be given together");
    case UsageProblem::kInPlaceWithoutFiles:
      return UsageError(err, "--in-place needs files");
    case UsageProblem::kInPlaceStandardInput:
      return UsageError(err, "--in-place takes no standard input ('-')");
    case UsageProblem::kRecursiveWithoutInPlace:
      return UsageError(err, "-r works with --in-place only");
    case UsageProblem::kNoMode:
      return UsageError(err, "no mode given");
    case UsageProblem::kUnknownMode:
      return UsageError(err, "unknown mode " + detail);
    case UsageProblem::kModeWithOptions:
      return UsageError(err, "mode " + detail + " takes no options");
    case UsageProblem::kTooManyOperands:
      return UsageError(err, "too many arguments");
    case UsageProblem::kModeNeedsFiles:
      return UsageError(err, "mode " + detail + " needs " + std::string(p.choices));
    case UsageProblem::kModeWithoutStreams:
      return UsageError(err, "mode " + detail + " takes no standard input or output ('-')");
    case UsageProblem::kAllWithoutDetect:
      return UsageError(err, "--all works with detect only");
  }
  return kExitUsage;
}

int Report::UsageError(std::ostream& err, std::string_view what) {
  err << kProgram << ": " << what << "\nTry '" << kProgram << " --help' for more information.\n";
  return kExitUsage;
}

int Report::OutputError(std::ostream& err, int error) {
  err << kProgram << ": cannot write standard output: " << std::strerror(error) << '\n';
  return kExitFailed;
}

int Report::OutOfMemory(std::ostream& err) {
  err << kProgram << ": out of memory\n";
  return kExitFailed;
}

int Report::Unexpected(std::ostream& err, std::string_view what) {
  err << kProgram << ": " << what << '\n';
  return kExitFailed;
}

}  // namespace cli
