#include "ui/file_commands.h"

#include <cstdint>
#include <initializer_list>

#include "textfile/files.h"

namespace commands {

namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string completion(FileRunMode mode, const FileRunSummary& summary) {
  std::string text = mode == FileRunMode::kEncode ? "Кодирование завершено!" : "Раскодирование завершено!";
  if (summary.refused_lines > 0) {
    text += concat({"\nСтрок не в UTF-8: ", number(summary.refused_lines), " (первая — строка ",
                    number(summary.first_refused), "); вместо них записаны пустые строки."});
  }
  if (summary.cut_lines > 0) {
    text += concat({"\nСтрок, оборванных символом Ctrl-Z: ", number(summary.cut_lines), " (первая — строка ",
                    number(summary.first_cut), "); отброшено байт после него: ", number(summary.bytes_cut), "."});
  }
  if (summary.ctrl_z_ended && summary.bytes_after_ctrl_z > 0) {
    // From a device the rest could only be counted as far as it was read.
    text += concat({"\nПосле символа Ctrl-Z, закончившего данные, осталось непреобразованными ",
                    summary.after_ctrl_z_exact ? "" : "не менее ", number(summary.bytes_after_ctrl_z), " байт."});
  }
  return text;
}

std::string sameFile(std::string_view input, std::string_view output) {
  const std::string names = input == output ? std::string(input) : concat({input, " и ", output});
  return concat({"Входной и выходной файлы — один и тот же файл: ", names, ". Файл не изменён."});
}

// What the output holds after a failure, as a sentence of its own.
std::string_view outputFate(OutputFate fate) {
  switch (fate) {
    case OutputFate::kKept:
      return " Выходной файл не изменён.";
    case OutputFate::kNotCreated:
      return " Выходной файл не создан.";
    case OutputFate::kWrittenInPlace:
    case OutputFate::kPartlyWritten:
      break;
  }
  return " Файл записан не полностью.";
}

std::string inputFailure(FileRunStep step, const FileRunOutcome& outcome, std::string_view name,
                         std::string_view reason) {
  switch (step) {
    case FileRunStep::kRead:
      return concat({"Ошибка чтения входного файла ", name, ": ", reason,
                     ". Строк прочитано до ошибки: ", number(outcome.summary.lines), ".", outputFate(outcome.output)});
    case FileRunStep::kClose:
      return concat({"Ошибка при закрытии входного файла ", name, ": ", reason});
    default:
      return concat({"Не удалось открыть входной файл ", name, ": ", reason});
  }
}

std::string outputFailure(FileRunStep step, OutputFate fate, std::string_view name, std::string_view reason) {
  switch (step) {
    case FileRunStep::kWrite:
      return concat({"Ошибка записи в выходной файл ", name, ": ", reason, ".", outputFate(fate)});
    case FileRunStep::kSync:
      return concat({"Ошибка записи на диск выходного файла ", name, ": ", reason, ".", outputFate(fate)});
    case FileRunStep::kReplace:
      return concat({"Не удалось заменить выходной файл ", name, ": ", reason, ".", outputFate(fate)});
    case FileRunStep::kHold:
      return concat({"Не удалось сохранить длинную строку во временном файле: ", reason, ".", outputFate(fate)});
    default:
      return concat({"Не удалось создать выходной файл ", name, ": ", reason});
  }
}

}  // namespace

std::optional<std::string> fileRunRefusal(const FileName& input, const FileName& output) {
  // The existence test comes first and takes the name untrimmed, so an empty name is "not found".
  if (!FileIsPresent(input.bytes)) return concat({"Файл ", input.shown, " не найден!"});
  if (TrimEndsView(input.bytes).empty()) return std::string("Не указан входной Файл ");
  if (TrimEndsView(output.bytes).empty()) return std::string("Не указан выходной Файл ");
  return std::nullopt;
}

FileRunOutcome runFile(LineFileBase& in, LineFileBase& out, const FileName& input, const FileName& output,
                       FileRunMode mode, TTextPane& window1, TTextPane& window2) {
  window1.PaneClear();
  window2.PaneClear();
  // A long line comes in pieces; a pane takes it whole, and never more of it than the pane can hold.
  std::string read;
  std::string written;
  const auto gather = [](std::string& line, std::string_view piece, const TTextPane& pane) {
    const std::size_t room = pane.paneCapacity() + 1;  // a byte more than fits: the pane then drops the line
    if (line.size() < room) line.append(piece.substr(0, room - line.size()));
  };
  // Until the run has a thread of its own and a Cancel button, a FIFO does not wait for its other end: the
  // window would wait with no way out.
  const FileRunOptions options{.mode = mode, .read_through = true, .wait_for_peer = false};
  return FileRun(in, out, input.bytes, output.bytes, options, [&](const FileRunText& text) {
    if (text.line_end && read.empty() && written.empty()) {
      window1.PaneAppendLine(text.read);
      window2.PaneAppendLine(text.written);
      return;
    }
    gather(read, text.read, window1);
    gather(written, text.written, window2);
    if (!text.line_end) return;
    window1.PaneAppendLine(read);
    window2.PaneAppendLine(written);
    read.clear();
    written.clear();
  });
}

std::string fileRunMessage(FileRunMode mode, const FileRunOutcome& outcome, std::string_view input_shown,
                           std::string_view output_shown, std::string_view reason) {
  switch (outcome.status) {
    case FileRunStatus::kDone:
      return completion(mode, outcome.summary);
    case FileRunStatus::kSameFile:
      return sameFile(input_shown, output_shown);
    case FileRunStatus::kInputFailed:
      return inputFailure(outcome.step, outcome, input_shown, reason);
    case FileRunStatus::kOutputFailed:
      return outputFailure(outcome.step, outcome.output, output_shown, reason);
    case FileRunStatus::kCancelled:
      return concat({"Преобразование прервано.", outputFate(outcome.output)});
    case FileRunStatus::kRefused:
      break;
  }
  return completion(mode, outcome.summary);
}

}  // namespace commands
