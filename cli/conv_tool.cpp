#include "cli/conv_tool.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>

#include "cli/line_modes.h"
#include "cli/report.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "filerun/whole_run.h"
#include "textfile/sys.h"

namespace cli {
namespace {

// What one invocation works on. A file name of "-" (or none) stands for standard input or output.
struct Invocation {
  std::string input = "-";
  std::string output = "-";
  int in_fd;
  int out_fd;
  std::ostream& err;
  bool err_is_terminal;
};

// ---- whole-text conversions -------------------------------------------------------------------------------------

template <void (*Recode)(std::string_view, char*)>
class Recoder final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return in; }
  std::size_t Convert(std::string_view block, char* out) override {
    Recode(block, out);
    return block.size();
  }
};

class NormToUtf8 final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return 3 * in; }
  std::size_t Convert(std::string_view block, char* out) override { return conv::norm_utf8_into(block, out); }
};

class Utf8ToNorm final : public BlockConverter {
 public:
  std::size_t MaxOut(std::size_t in) const override { return in + 2; }
  std::size_t Convert(std::string_view block, char* out) override { return stream_.feed(block, out); }
  bool MayRefuse() const override { return true; }
  bool Refused() const override { return stream_.fault().has_value(); }
  std::optional<std::uint64_t> Finish() override {
    stream_.finish();
    return stream_.fault();
  }

 private:
  conv::Utf8NormStream stream_;
};

WholeRunEnd EndOf(const std::string& name, int fd) {
  return name == "-" ? WholeRunEnd{.name = {}, .fd = fd} : WholeRunEnd{.name = name, .fd = -1};
}

// The whole input converted as one byte string; OUTPUT is replaced only when the whole text converts, and
// standard output or a device gets nothing from an input that is refused in the end.
template <typename Converter>
int WholeText(const Invocation& inv) {
  Converter converter;
  const FileRunOutcome outcome =
      WholeRun(EndOf(inv.input, inv.in_fd), EndOf(inv.output, inv.out_fd), converter, WholeRunOptions{});
  return outcome.done() ? kExitDone : Report(inv.err, inv.input, inv.output).Failure(outcome, false);
}

template <FileRunMode kMode>
int LineByLine(const Invocation& inv) {
  return run_lines(
      {.mode = kMode, .input = inv.input, .output = inv.output, .err = inv.err, .show_progress = inv.err_is_terminal});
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
    {"win-koi", "Windows-1251 (normal text) to KOI8-R", false, WholeText<Recoder<conv::win_koi_into>>},
    {"koi-win", "KOI8-R to Windows-1251", false, WholeText<Recoder<conv::koi_win_into>>},
    {"norm-utf8", "Windows-1251 to UTF-8", false, WholeText<NormToUtf8>},
    {"utf8-norm", "UTF-8 to Windows-1251; input that is not UTF-8 is refused", false, WholeText<Utf8ToNorm>},
    {"encode", "Windows-1251 to UTF-8", true, LineByLine<FileRunMode::kEncode>},
    {"decode", "UTF-8 to Windows-1251; a line that is not UTF-8 becomes an empty line", true,
     LineByLine<FileRunMode::kDecode>},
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
      << "and after a failed run, it keeps its content. A FIFO waits for its other end, as with cat.\n\n"
      << "  --help      show this help and exit\n"
      << "  --version   show the version and exit\n\n"
      << "Exit status: 0 done; 1 the input could not be converted, something of it was left out (a line that\n"
      << "is not UTF-8, bytes after a Ctrl-Z that ended a line or the text) or a file could not be read or\n"
      << "written; 2 usage error.\n";
}

// Help and version text go to standard output.
int PrintTo(int fd, const std::string& text, std::ostream& err) {
  const int error = SysWriteAll(fd, text.data(), text.size());
  return error == 0 ? kExitDone : Report::OutputError(err, error);
}

}  // namespace

int run(const std::vector<std::string>& args, int in_fd, int out_fd, std::ostream& err, bool err_is_terminal) {
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--help") {
      std::ostringstream help;
      print_help(help);
      return PrintTo(out_fd, help.str(), err);
    }
    if (a == "--version") return PrintTo(out_fd, std::string(kProgram) + " " KESTRELON_VERSION "\n", err);
  }
  bool options_end = false;
  for (const std::string& a : args) {
    if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && a.size() > 1 && a[0] == '-') {
      return Report::UsageError(err, "unknown option " + Quoted(a));
    } else {
      operands.push_back(a);
    }
  }
  if (operands.empty()) return Report::UsageError(err, "no mode given");
  const auto mode =
      std::find_if(std::begin(kModes), std::end(kModes), [&](const Mode& m) { return m.name == operands[0]; });
  if (mode == std::end(kModes)) return Report::UsageError(err, "unknown mode " + Quoted(operands[0]));
  if (operands.size() > 3) return Report::UsageError(err, "too many arguments");
  if (mode->needs_both_files && operands.size() != 3)
    return Report::UsageError(err, "mode " + Quoted(operands[0]) + " needs INPUT and OUTPUT");
  // The line modes work on named files only; "./-" names a file called "-".
  if (mode->needs_both_files && (operands[1] == "-" || operands[2] == "-"))
    return Report::UsageError(err, "mode " + Quoted(operands[0]) + " takes no standard input or output ('-')");

  Invocation inv{.in_fd = in_fd, .out_fd = out_fd, .err = err, .err_is_terminal = err_is_terminal};
  if (operands.size() > 1) inv.input = operands[1];
  if (operands.size() > 2) inv.output = operands[2];
  return mode->action(inv);
}

}  // namespace cli
