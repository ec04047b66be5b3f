#include "cli/report.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cstring>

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
