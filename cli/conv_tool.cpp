#include "cli/conv_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/line_modes.h"
#include "cli/whole_io.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"

namespace cli {
namespace {

constexpr int kDone = kExitDone, kFailed = kExitFailed, kUsage = kExitUsage;

// What one invocation works on. A file name of "-" (or none) stands for standard input or output.
struct Invocation {
  std::string input = "-";
  std::string output = "-";
  int in_fd;
  int out_fd;
  std::ostream& err;
  bool err_is_terminal;

  std::string input_name() const { return input == "-" ? "standard input" : "'" + input + "'"; }
  std::string output_name() const { return output == "-" ? "standard output" : "'" + output + "'"; }
  int fail(const std::string& what, const std::string& name, int error) const {
    err << kProgram << ": " << what << " " << name << ": " << std::strerror(error) << '\n';
    return kFailed;
  }
};

// ---- whole-text conversions, streamed through one reused buffer -------------------------------------------------

// Converts one piece of the input into `out`, which has room for max_out(piece.size()) bytes.
class PieceConverter {
 public:
  virtual ~PieceConverter() = default;
  virtual std::size_t max_out(std::size_t in) const = 0;
  virtual std::size_t convert(std::string_view piece, char* out) = 0;
  // Whether the input has been refused already, so that the rest need not be read.
  virtual bool refused() const { return false; }
  // After the last piece: the input offset where the text was refused, if it was.
  virtual std::optional<std::size_t> finish() { return std::nullopt; }
};

template <void (*Recode)(std::string_view, char*)>
class Recoder final : public PieceConverter {
 public:
  std::size_t max_out(std::size_t in) const override { return in; }
  std::size_t convert(std::string_view piece, char* out) override {
    Recode(piece, out);
    return piece.size();
  }
};

class NormToUtf8 final : public PieceConverter {
 public:
  std::size_t max_out(std::size_t in) const override { return 3 * in; }
  std::size_t convert(std::string_view piece, char* out) override { return conv::norm_utf8_into(piece, out); }
};

class Utf8ToNorm final : public PieceConverter {
 public:
  std::size_t max_out(std::size_t in) const override { return in + 2; }
  std::size_t convert(std::string_view piece, char* out) override { return stream_.feed(piece, out); }
  bool refused() const override { return stream_.fault().has_value(); }
  std::optional<std::size_t> finish() override {
    stream_.finish();
    return stream_.fault();
  }

 private:
  conv::Utf8NormStream stream_;
};

int report_refused(const Invocation& inv, std::size_t offset) {
  inv.err << kProgram << ": cannot convert " << inv.input_name()
          << ": not valid UTF-8 (malformed or cut-off sequence at byte offset " << offset << ")\n";
  return kFailed;
}

// Converts `text` piece by piece through `buffer` into the sink.
bool convert_pieces(std::string_view text, PieceConverter& converter, char* buffer, std::size_t piece,
                    OutputSink& sink) {
  for (std::size_t at = 0; at < text.size() && !converter.refused(); at += piece) {
    const std::size_t written = converter.convert(text.substr(at, piece), buffer);
    if (!sink.write({buffer, written})) return false;
  }
  return true;
}

// The whole input converted as one byte string. OUTPUT is written only when the whole text converts: a named file
// is replaced at the end, and standard output or a device gets nothing from an input that will be refused.
int convert_whole(const Invocation& inv, PieceConverter& converter, bool may_refuse) {
  int input_fd = inv.in_fd;
  if (inv.input != "-") {
    do input_fd = open(inv.input.c_str(), O_RDONLY | O_CLOEXEC);
    while (input_fd < 0 && errno == EINTR);
    if (input_fd < 0) return inv.fail("cannot read", inv.input_name(), errno);
  }
  struct CloseInput {
    int fd, keep;
    ~CloseInput() {
      if (fd != keep) close(fd);
    }
  } close_input{input_fd, inv.in_fd};

  OutputSink sink(inv.out_fd);
  if (inv.output != "-" && !sink.open_replacing(inv.output)) return inv.fail("cannot write", inv.output_name(), errno);

  // Pieces small enough to stay in the processor's cache, large enough for few system calls.
  constexpr std::size_t kPiece = 1 << 17;
  std::unique_ptr<char[]> out(new char[converter.max_out(kPiece)]);
  if (may_refuse && !sink.replaces_a_file()) {
    // What goes out cannot be taken back: check the whole input before the first byte goes out.
    InputText input;
    if (!input.load(input_fd)) return inv.fail("cannot read", inv.input_name(), errno);
    if (const auto fault = conv::Utf8_FirstFault(input.bytes())) return report_refused(inv, *fault);
    if (!convert_pieces(input.bytes(), converter, out.get(), kPiece, sink))
      return inv.fail("cannot write", inv.output_name(), errno);
  } else {
    std::unique_ptr<char[]> in(new char[kPiece]);
    for (;;) {
      std::size_t got = 0;
      if (!read_full(input_fd, in.get(), kPiece, got)) return inv.fail("cannot read", inv.input_name(), errno);
      if (got == 0) break;
      if (!convert_pieces({in.get(), got}, converter, out.get(), kPiece, sink))
        return inv.fail("cannot write", inv.output_name(), errno);
      if (got < kPiece || converter.refused()) break;
    }
  }
  if (const auto fault = converter.finish()) return report_refused(inv, *fault);
  if (!sink.commit()) return inv.fail("cannot write", inv.output_name(), errno);
  return kDone;
}

template <typename Converter, bool kMayRefuse = false>
int whole_text(const Invocation& inv) {
  Converter converter;
  return convert_whole(inv, converter, kMayRefuse);
}

template <FileRunMode kMode>
int line_by_line(const Invocation& inv) {
  return run_lines({.mode = kMode, .input = inv.input, .output = inv.output, .err = inv.err,
                    .show_progress = inv.err_is_terminal});
}

// ---- the modes --------------------------------------------------------------------------------------------------

struct Mode {
  std::string_view name;
  std::string_view summary;
  // Modes that convert a file line by line need both names; the whole-text ones may take standard streams.
  bool needs_both_files;
  int (*action)(const Invocation&);
};

constexpr Mode kModes[] = {
    {"win-koi", "Windows-1251 (normal text) to KOI8-R", false, whole_text<Recoder<conv::win_koi_into>>},
    {"koi-win", "KOI8-R to Windows-1251", false, whole_text<Recoder<conv::koi_win_into>>},
    {"norm-utf8", "Windows-1251 to UTF-8", false, whole_text<NormToUtf8>},
    {"utf8-norm", "UTF-8 to Windows-1251; input that is not UTF-8 is refused", false, whole_text<Utf8ToNorm, true>},
    {"encode", "Windows-1251 to UTF-8", true, line_by_line<FileRunMode::kEncode>},
    {"decode", "UTF-8 to Windows-1251; a line that is not UTF-8 becomes an empty line", true,
     line_by_line<FileRunMode::kDecode>},
};

void print_help(std::ostream& out) {
  const auto list = [&](bool line_modes) {
    for (const Mode& m : kModes) {
      if (m.needs_both_files != line_modes) continue;
      out << "  " << m.name << std::string(12 - std::min<std::size_t>(m.name.size(), 11), ' ') << m.summary << '\n';
    }
  };
  out << "Usage: " << kProgram << " MODE [INPUT [OUTPUT]]\n"
      << "       " << kProgram << " encode|decode INPUT OUTPUT\n"
      << "Converts Cyrillic text between Windows-1251 (normal text), KOI8-R and UTF-8.\n\n"
      << "Whole-text modes convert the input as one byte string:\n";
  list(false);
  out << "INPUT and OUTPUT default to standard input and output; '-' names them too.\n\n"
      << "Line modes convert the file INPUT line by line into the file OUTPUT, as the window's file group\n"
      << "does: each line loses the blanks and control bytes at its ends and is written with a CR LF line end.\n";
  list(true);
  out << "\nA named OUTPUT file is replaced only at the end of a run that read and wrote everything; until then,\n"
      << "and after a failed run, it keeps its content.\n\n"
      << "  --help      show this help and exit\n"
      << "  --version   show the version and exit\n\n"
      << "Exit status: 0 done; 1 the input could not be converted, something of it was left out (a line that\n"
      << "is not UTF-8, bytes after a Ctrl-Z that ended the text) or a file could not be read or written;\n"
      << "2 usage error.\n";
}

int usage_error(std::ostream& err, const std::string& what) {
  err << kProgram << ": " << what << "\nTry '" << kProgram << " --help' for more information.\n";
  return kUsage;
}

// Help and version text go to standard output, written like converted text.
int print_to(int fd, const std::string& text, std::ostream& err) {
  OutputSink sink(fd);
  if (!sink.write(text)) {
    err << kProgram << ": cannot write standard output: " << std::strerror(errno) << '\n';
    return kFailed;
  }
  return kDone;
}

}  // namespace

int run(const std::vector<std::string>& args, int in_fd, int out_fd, std::ostream& err, bool err_is_terminal) {
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--help") {
      std::ostringstream help;
      print_help(help);
      return print_to(out_fd, help.str(), err);
    }
    if (a == "--version") return print_to(out_fd, std::string(kProgram) + " " KESTRELON_VERSION "\n", err);
  }
  bool options_end = false;
  for (const std::string& a : args) {
    if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && a.size() > 1 && a[0] == '-') {
      return usage_error(err, "unknown option '" + a + "'");
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) return usage_error(err, "no mode given");
  const auto mode = std::find_if(std::begin(kModes), std::end(kModes),
                                 [&](const Mode& m) { return m.name == operands[0]; });
  if (mode == std::end(kModes)) return usage_error(err, "unknown mode '" + operands[0] + "'");
  if (operands.size() > 3) return usage_error(err, "too many arguments");
  if (mode->needs_both_files && operands.size() != 3)
    return usage_error(err, "mode '" + operands[0] + "' needs INPUT and OUTPUT");
  // The line modes work on named files only; "./-" names a file called "-".
  if (mode->needs_both_files && (operands[1] == "-" || operands[2] == "-"))
    return usage_error(err, "mode '" + operands[0] + "' takes no standard input or output ('-')");

  Invocation inv{.in_fd = in_fd, .out_fd = out_fd, .err = err, .err_is_terminal = err_is_terminal};
  if (operands.size() > 1) inv.input = operands[1];
  if (operands.size() > 2) inv.output = operands[2];
  return mode->action(inv);
}

}  // namespace cli
