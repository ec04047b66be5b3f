// SPDX-License-Identifier: MIT
#include "cli/report.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/i18n.h"
#include "cli/options.h"
#include "cli/stop.h"
#include "conv/converter.h"
#include "conv/unicode.h"
#include "textfile/sys.h"

using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::FileRunStep;
using filerun::FileRunSummary;
using textfile::OutputFate;
using textfile::SysTempFolder;

namespace cli {
namespace {

// A count as ngettext takes it.
unsigned long many(std::uint64_t n) { return static_cast<unsigned long>(n); }

// The length of the UTF-8 character at the start of `s` when it is valid and printable, else 0. Printable is
// what the C library's UTF-8 locale says, as for GNU tools in a UTF-8 locale.
std::size_t printable_length(std::string_view s) {
  // Made once, on the first call, and kept for the whole process; when no "C.UTF-8" locale exists
  // it stays null and every non-ASCII byte is treated as not printable. Callers pass a non-empty
  // `s`, since `s[0]` is read before any length check.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const auto lead = static_cast<unsigned char>(s[0]);
  // ASCII needs no locale: 0x20 to 0x7E is printable, while control bytes and DEL give 0 and are
  // escaped by the caller.
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  if (utf8 == static_cast<locale_t>(nullptr)) return 0;  // no UTF-8 locale to ask: escaped, which is safe
  // uselocale switches only the calling thread's locale, so the global locale is left alone; the
  // old one is put back once the character has been read.
  const locale_t old = uselocale(utf8);
  mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t length = mbrtowc(&wide, s.data(), s.size(), &state);
  // mbrtowc gives (size_t)-1 for an invalid sequence and (size_t)-2 for one cut off at the end of
  // `s`, both far above 4, so `length <= 4` turns them into 0. A length of 0 means a NUL
  // character, which is refused too.
  const bool printable = length != 0 && length <= 4 && iswprint(static_cast<wint_t>(wide));
  uselocale(old);
  return printable ? length : 0;
}

// A byte as the shell's $'...' writes it.
void escape(unsigned char b, std::string& out) {
  // Bell, backspace, tab, newline, vertical tab, form feed and carriage return, in byte order, so
  // `b - 0x07` indexes them directly.
  static constexpr char kLetters[] = {'a', 'b', 't', 'n', 'v', 'f', 'r'};  // 0x07 to 0x0D
  out += '\\';
  if (b >= 0x07 && b <= 0x0D) {
    out += kLetters[b - 0x07];
    return;
  }
  // Any other byte becomes three octal digits, from the top two bits down. For example, 0xFF gives
  // 3, 7, 7 ("\377"), and 0x1B gives 0, 3, 3 ("\033").
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

// A character as "U+20AC '€'": its code, and itself as a file name would be shown.
std::string character(char32_t code) {
  char hex[16];
  // "%04X" pads to at least four hex digits, so U+00E9 keeps its zeros and U+1F600 shows all five.
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
  unsigned char bytes[4];
  const unsigned n = conv::encode_utf8(code, bytes);
  // Only the `n` bytes the encoder reports are used, and they are quoted like a file name, so a
  // control character shows escaped and not raw.
  return std::string(hex) + " " + quoted(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// Where a stop is: "line 3, byte offset 17", or "byte offset 17" when the lines were not counted.
std::string where(const Stop& stop) {
  const std::string offset = fill(_("byte offset %s"), {std::to_string(stop.offset)});
  // A line of 0 stands for lines not counted, so only the offset is given then.
  return stop.line == 0 ? offset : fill(_("line %s, %s"), {std::to_string(stop.line), offset});
}

}  // namespace

std::string quoted(std::string_view name) {
  // A name whose only trouble is a single quote goes in double quotes, when nothing in it is special there.
  bool plain = true;
  // The loop ends at the first byte that is not plain. This matters because `n` is 0 there, and
  // without the `&& plain` test, `i` would stop advancing.
  for (std::size_t i = 0; i < name.size() && plain;) {
    const std::size_t n = printable_length(name.substr(i));
    plain = n != 0 && std::strchr("\"$`\\!", name[i]) == nullptr;
    i += n;
  }
  // For example, it's becomes "it's". A name with no single quote, even if it is all plain, goes
  // on to single quotes below, so the empty name becomes ''.
  if (plain && name.find('\'') != std::string_view::npos) return std::string("\"").append(name).append("\"");

  // kQuoted means the output is inside '...', and kEscaped means it is inside $'...'. Each switch
  // closes one form and opens the other.
  enum class State { kQuoted, kEscaped } state = State::kQuoted;
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = printable_length(name.substr(i));
    if (n == 0) {
      // From '...' this closes the quote and opens $'. For example, a, newline, b comes out as
      // 'a'$'\n''b'. A lone 0xFF comes out as ''$'\377', since the opening quote is still empty.
      if (state == State::kQuoted) out += "'$'";
      state = State::kEscaped;
      // Only one byte is escaped at a time, so a bad multibyte sequence shows each of its bytes in
      // octal.
      escape(static_cast<unsigned char>(name[i++]), out);
      continue;
    }
    // This closes $'...' and reopens a plain quote before printable text.
    if (state == State::kEscaped) out += "''";
    state = State::kQuoted;
    if (name[i] == '\'') {
      // A single quote cannot appear inside '...', so the quote is closed, an escaped quote is
      // written, and the quote is reopened.
      out += "'\\''";
    } else {
      out.append(name, i, n);
    }
    i += n;
  }
  // This closes whichever form is open. The same quote ends both '...' and $'...'.
  out += '\'';
  return out;
}

// "-" stands for the standard streams and is shown in words, not quoted. Only a named output gets
// a fate note from fate_of_output.
Report::Report(std::ostream& err, std::string_view input, std::string_view output)
    : err_(err),
      in_(input == "-" ? _("standard input") : quoted(input)),
      out_(output == "-" ? _("standard output") : quoted(output)),
      out_named_(output != "-") {}

void Report::say(const std::string& text) const { err_ << kProgram << ": " << text << '\n'; }

std::string Report::fate_of_output(OutputFate fate, const std::string& old_copy) const {
  // Standard output has no fate to tell, so failures on it carry no suffix.
  if (!out_named_) return "";
  switch (fate) {
    case OutputFate::kKept:
      return fill(_("; %s was left as it was"), {out_});
    case OutputFate::kNotCreated:
      return fill(_("; %s was not created"), {out_});
    case OutputFate::kPartlyWritten:
      if (!old_copy.empty())
        return fill(_("; %s was left partly written, its old text is in %s"), {out_, quoted(old_copy)});
      return fill(_("; %s was left partly written"), {out_});
    case OutputFate::kWrittenInPlace:
      // kWrittenInPlace adds nothing here; stopped tells a stream's byte count itself.
      break;  // a device or a pipe: what went out is out
  }
  return "";
}

int Report::failure(const FileRunOutcome& o, bool lines) const {
  // The reason text is taken from the errno that the outcome holds, before any branch that might
  // use it.
  const std::string reason = std::strerror(o.error);
  const std::string fate = fate_of_output(o.output, o.old_copy);
  // A reader that went away (`| head`) ends the tool quietly, as it ends cat.
  if (o.status == FileRunStatus::kOutputFailed && o.error == EPIPE) return kExitBrokenPipe;
  // A changed input is reported ahead of every status, kDone included.
  if (o.input_changed) {
    say(fill(_("cannot convert %s: the input changed while it was read"), {in_}) + fate);
    return kExitFailed;
  }
  switch (o.status) {
    // A finished run gives kExitDone and says nothing.
    case FileRunStatus::kDone:
      return kExitDone;
    case FileRunStatus::kSameFile:
      say(fill(_("%s and %s are the same file; it was left unchanged"), {in_, out_}));
      return kExitFailed;
    case FileRunStatus::kRefused:
      say(fill(_("cannot convert %s: not valid UTF-8 (malformed or cut-off sequence at byte offset %s)"),
               {in_, std::to_string(o.refused_at)}) +
          fate);
      return kExitFailed;
    case FileRunStatus::kCancelled:
      say(fill(_("the conversion of %s was cancelled"), {in_}) + fate);
      return kExitFailed;
    case FileRunStatus::kInputFailed:
    case FileRunStatus::kOutputFailed:
      // Input and output failures are told by the step they failed at, below.
      break;
  }
  switch (o.step) {
    case FileRunStep::kOpen:
      // A failure to open or create the file carries no fate suffix.
      say(fill(_("cannot open %s: %s"), {in_, reason}));
      break;
    case FileRunStep::kRead:
      // `lines` chooses between the wording with a line count and the plain one. ngettext picks
      // the singular or plural from the count of lines read.
      say((lines ? fill(ngettext("cannot read %s after %s line: %s", "cannot read %s after %s lines: %s",
                                 many(o.summary.lines)),
                        {in_, std::to_string(o.summary.lines), reason})
                 : fill(_("cannot read %s: %s"), {in_, reason})) +
          fate);
      break;
    case FileRunStep::kClose:
      say(fill(_("cannot close %s: %s"), {in_, reason}) + fate);
      break;
    case FileRunStep::kCreate:
      say(fill(_("cannot create %s: %s"), {out_, reason}));
      break;
    case FileRunStep::kWrite:
      say(fill(_("cannot write %s: %s"), {out_, reason}) + fate);
      break;
    case FileRunStep::kSync:
      say(fill(_("cannot write %s to the disk: %s"), {out_, reason}) + fate);
      break;
    case FileRunStep::kReplace:
      say(fill(_("cannot put the output in place of %s: %s"), {out_, reason}) + fate);
      break;
    case FileRunStep::kHold:
      // The line number given is the count of lines read so far.
      say(fill(_("cannot keep line %s of %s in a temporary file: %s"), {std::to_string(o.summary.lines), in_, reason}) +
          fate);
      break;
    case FileRunStep::kStage:
      // The temporary folder is quoted like a file name, since it comes from the environment.
      say(fill(_("cannot hold the text for %s in TMPDIR (%s): %s"), {out_, quoted(SysTempFolder()), reason}) + fate);
      break;
    case FileRunStep::kNone:
      say(fill(_("cannot convert %s: %s"), {in_, reason}) + fate);
      break;
  }
  return kExitFailed;
}

// The three checks are independent, so one run can print up to three messages. Any one of them
// makes the status kExitFailed.
int Report::losses(const FileRunSummary& s) const {
  int status = kExitDone;
  if (s.refused_lines > 0) {
    // Exactly one line is refused here, so the singular wording is used without ngettext.
    if (s.refused_lines == 1) {
      say(fill(_("line %s of %s is not valid UTF-8; it was written to %s as an empty line"),
               {std::to_string(s.first_refused), in_, out_}));
    } else {
      say(fill(ngettext("%s lines of %s are not valid UTF-8, the first is line %s; they were written to %s as "
                        "empty lines",
                        "%s lines of %s are not valid UTF-8, the first is line %s; they were written to %s as "
                        "empty lines",
                        many(s.refused_lines)),
               {std::to_string(s.refused_lines), in_, std::to_string(s.first_refused), out_}));
    }
    status = kExitFailed;
  }
  if (s.cut_lines > 0) {
    const auto bytes = many(s.bytes_cut);
    if (s.cut_lines == 1) {
      // The plural is chosen by the byte count, not the line count, since the byte count is the
      // number the wording ends on.
      say(fill(ngettext("a Ctrl-Z ended line %s of %s midway; the %s byte after it up to the line end was not "
                        "converted",
                        "a Ctrl-Z ended line %s of %s midway; the %s bytes after it up to the line end were not "
                        "converted",
                        bytes),
               {std::to_string(s.first_cut), in_, std::to_string(bytes)}));
    } else {
      say(fill(ngettext("a Ctrl-Z ended %s lines of %s midway, the first is line %s; the %s byte after the Ctrl-Z "
                        "up to their line ends was not converted",
                        "a Ctrl-Z ended %s lines of %s midway, the first is line %s; the %s bytes after the Ctrl-Z "
                        "up to their line ends were not converted",
                        bytes),
               {std::to_string(s.cut_lines), in_, std::to_string(s.first_cut), std::to_string(bytes)}));
    }
    status = kExitFailed;
  }
  // This is told only when bytes actually followed the Ctrl-Z. `after_ctrl_z_exact` chooses "the"
  // count or "at least" that count.
  if (s.ctrl_z_ended && s.bytes_after_ctrl_z > 0) {
    const auto bytes = many(s.bytes_after_ctrl_z);
    say(s.after_ctrl_z_exact
            ? fill(ngettext("a Ctrl-Z ended the text of %s; the %s byte after it was not converted",
                            "a Ctrl-Z ended the text of %s; the %s bytes after it were not converted", bytes),
                   {in_, std::to_string(bytes)})
            : fill(ngettext("a Ctrl-Z ended the text of %s; at least %s byte after it was not converted",
                            "a Ctrl-Z ended the text of %s; at least %s bytes after it were not converted", bytes),
                   {in_, std::to_string(bytes)}));
    status = kExitFailed;
  }
  return status;
}

// `what` must hold one %s, which is filled with the shown input name.
std::string Report::doing(std::string_view what) const { return std::string(kProgram) + ": " + fill(what, {in_}); }

void Report::counts(const conv::ConvertCounts& c, const Options& options) const {
  // With -s nothing is said, even though what was left out still counts toward the exit status
  // elsewhere.
  if (options.silent) return;
  // This reads `options.to`, so it must be set. `options.from` is read only when malformed
  // sequences were skipped.
  const std::string to(options.to->name);
  if (c.substituted > 0)
    say(fill(ngettext("%s: %s character that %s lacks written as a look-alike or '?'",
                      "%s: %s characters that %s lacks written as a look-alike or '?'", many(c.substituted)),
             {in_, std::to_string(c.substituted), to}));
  if (c.unmappable_skipped > 0)
    say(fill(ngettext("%s: %s character that %s lacks left out", "%s: %s characters that %s lacks left out",
                      many(c.unmappable_skipped)),
             {in_, std::to_string(c.unmappable_skipped), to}));
  if (c.malformed_skipped > 0)
    say(fill(ngettext("%s: %s malformed sequence of %s left out", "%s: %s malformed sequences of %s left out",
                      many(c.malformed_skipped)),
             {in_, std::to_string(c.malformed_skipped), options.from->name}));
}

int Report::stopped(const Stop& stop, OutputFate fate, std::uint64_t written, const Options& options) const {
  std::string what;
  if (stop.kind == Stop::kUnsure) {
    // An unsure detection brings its own wording in `why`, which is used as given.
    what = stop.why;
  } else if (stop.kind == Stop::kUnmappable) {
    what = fill(_("%s at %s has no equivalent in %s"), {character(stop.character), where(stop), options.to->name});
  } else {
    // Every other kind is worded as malformed input in the source encoding.
    what = fill(_("malformed %s at %s"), {options.from->name, where(stop)});
  }
  std::string rest = fate_of_output(fate);
  // When there is no named output, or the output is a device or pipe, a fate note says nothing
  // useful. It is replaced with how many bytes went out. For example, 0 gives "; nothing was
  // written to standard output".
  if (!out_named_ || fate == OutputFate::kWrittenInPlace) {
    rest = written == 0 ? fill(_("; nothing was written to %s"), {out_})
                        : fill(ngettext("; %s got only the %s byte converted before it",
                                        "; %s got only the %s bytes converted before it", many(written)),
                               {out_, std::to_string(written)});
  }
  say(fill(_("cannot convert %s: %s"), {in_, what}) + rest);
  return kExitFailed;
}

void Report::stop_hint(std::ostream& err, const Stop& stop, const Options& options) {
  if (stop.kind == Stop::kUnmappable) {
    err << kProgram << ": "
        << (options.to->form == conv::Form::kPage ? _("use -c to leave such characters out, or --subst=best-fit to "
                                                      "write look-alikes")
                                                  : _("use -c to leave such characters out"))
        << '\n';
  } else if (stop.kind == Stop::kMalformed) {
    err << kProgram << ": " << _("use -c to leave malformed input out, or check the input's encoding (-f)") << '\n';
  } else if (stop.kind == Stop::kUnsure) {
    err << kProgram << ": "
        << (stop.low_confidence ? _("name the input's encoding with -f, or lower --min-confidence")
                                : _("name the input's encoding with -f"))
        << '\n';
  }
}

void Report::skipped(const Stop& stop, const Options& options) const {
  switch (stop.kind) {
    case Stop::kBinary:
      say(fill(_("%s: skipped, it holds NUL bytes (not text)"), {in_}));
      break;
    case Stop::kAlreadyTarget:
      say(fill(_("%s: skipped, it is in %s already"), {in_, options.to->name}));
      break;
    case Stop::kUnchanged:
      say(fill(_("%s: skipped, converting it changes nothing"), {in_}));
      break;
    case Stop::kUnsure:
      say(fill(_("%s: skipped, %s"), {in_, stop.why}));
      break;
    // These kinds are stops, not skips, and are told by stopped; here they say nothing.
    case Stop::kNone:
    case Stop::kMalformed:
    case Stop::kUnmappable:
      break;
  }
}

void Report::converted() const { say(fill(_("%s: converted"), {in_})); }

void Report::passed(std::ostream& err, std::string_view path, std::string_view why) {
  // `why` is only marked with N_, so it is translated here, when printed.
  err << kProgram << ": " << quoted(path) << ": " << gettext(std::string(why).c_str()) << '\n';
}

void Report::cannot_list(std::ostream& err, std::string_view path, int error) {
  err << kProgram << ": " << fill(_("cannot read the folder %s: %s"), {quoted(path), std::strerror(error)}) << '\n';
}

void Report::summary(std::ostream& err, std::uint64_t converted, std::uint64_t skipped, std::uint64_t failed) {
  // The plural form follows the converted count alone, so the skipped and failed counts share its
  // wording.
  err << kProgram << ": "
      << fill(ngettext("%s file converted, %s skipped, %s failed", "%s files converted, %s skipped, %s failed",
                       many(converted)),
              {std::to_string(converted), std::to_string(skipped), std::to_string(failed)})
      << '\n';
}

int Report::usage_error(std::ostream& err, const UsageProblem& p) {
  // Every kind quotes its detail up front, even kinds whose message does not use one.
  const std::string detail = quoted(p.detail);
  switch (p.kind) {
    case UsageProblem::kUnknownOption:
      return usage_error(err, fill(_("unknown option %s"), {detail}));
    case UsageProblem::kAmbiguousOption:
      return usage_error(err, fill(_("option %s is ambiguous"), {detail}));
    case UsageProblem::kMissingArgument:
      return usage_error(err, fill(_("option %s needs an argument"), {detail}));
    case UsageProblem::kUnwantedArgument:
      return usage_error(err, fill(_("option %s takes no argument"), {detail}));
    case UsageProblem::kBadChoice:
      return usage_error(err, fill(_("invalid argument in %s; it takes %s"), {detail, p.choices}));
    case UsageProblem::kUnknownEncoding:
      return usage_error(err, fill(_("unknown encoding %s (-l lists them)"), {detail}));
    case UsageProblem::kNoFrom:
      return usage_error(err, _("the input's encoding is not given (-f)"));
    case UsageProblem::kNoTo:
      return usage_error(err, fill(_("the output's encoding is not given (-t), and the locale's, %s, is not one "
                                     "this program writes"),
                                   {detail}));
    case UsageProblem::kBomOnPage:
      return usage_error(err, fill(_("--bom: %s has no byte-order mark"), {detail}));
    case UsageProblem::kAutoOutput:
      return usage_error(err, _("-t auto: the output's encoding must be named; auto is for -f only"));
    case UsageProblem::kInPlaceWithOutput:
      return usage_error(err, _("--in-place and -o cannot be given together"));
    case UsageProblem::kInPlaceWithoutFiles:
      return usage_error(err, _("--in-place needs files"));
    case UsageProblem::kInPlaceStandardInput:
      return usage_error(err, _("--in-place takes no standard input ('-')"));
    case UsageProblem::kRecursiveWithoutInPlace:
      return usage_error(err, _("-r works with --in-place only"));
    case UsageProblem::kNoMode:
      return usage_error(err, _("no mode given"));
    case UsageProblem::kUnknownMode:
      return usage_error(err, fill(_("unknown mode %s"), {detail}));
    case UsageProblem::kModeWithOptions:
      return usage_error(err, fill(_("mode %s takes no options"), {detail}));
    case UsageProblem::kTooManyOperands:
      return usage_error(err, _("too many arguments"));
    case UsageProblem::kModeNeedsFiles:
      // `choices` is a marked string as well, translated at print time.
      return usage_error(err, fill(_("mode %s needs %s"), {detail, gettext(std::string(p.choices).c_str())}));
    case UsageProblem::kModeWithoutStreams:
      return usage_error(err, fill(_("mode %s takes no standard input or output ('-')"), {detail}));
    case UsageProblem::kAllWithoutDetect:
      return usage_error(err, _("--all works with detect only"));
    case UsageProblem::kFormatWithoutDetect:
      return usage_error(err, _("--format works with detect only"));
  }
  // This is reached only for a kind outside the enumeration. Every listed kind already returns
  // kExitUsage through the string overload.
  return kExitUsage;
}

int Report::usage_error(std::ostream& err, std::string_view what) {
  err << kProgram << ": " << what << '\n' << fill(_("Try '%s --help' for more information."), {kProgram}) << '\n';
  return kExitUsage;
}

int Report::output_error(std::ostream& err, int error) {
  // As in failure, a reader that went away is not reported.
  if (error == EPIPE) return kExitBrokenPipe;
  err << kProgram << ": " << fill(_("cannot write standard output: %s"), {std::strerror(error)}) << '\n';
  return kExitFailed;
}

int Report::out_of_memory(std::ostream& err) {
  err << kProgram << ": " << _("out of memory") << '\n';
  return kExitFailed;
}

int Report::unexpected(std::ostream& err, std::string_view what) {
  err << kProgram << ": " << what << '\n';
  return kExitFailed;
}

}  // namespace cli
