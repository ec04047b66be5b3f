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

std::string inputFailure(FileRunStep step, const FileRunSummary& summary, std::string_view name,
                         std::string_view reason) {
  switch (step) {
    case FileRunStep::kRead:
      return concat({"Ошибка чтения входного файла ", name, ": ", reason,
                     ". Строк прочитано до ошибки: ", number(summary.lines), "."});
    case FileRunStep::kClose:
      return concat({"Ошибка при закрытии входного файла ", name, ": ", reason});
    default:
      return concat({"Не удалось открыть входной файл ", name, ": ", reason});
  }
}

std::string outputFailure(FileRunStep step, std::string_view name, std::string_view reason) {
  switch (step) {
    case FileRunStep::kWrite:
      return concat({"Ошибка записи в выходной файл ", name, ": ", reason, ". Файл записан не полностью."});
    case FileRunStep::kClose:
      return concat(
          {"Ошибка при закрытии выходного файла ", name, ": ", reason, ". Файл мог быть записан не полностью."});
    case FileRunStep::kReplace:
      return concat({"Не удалось заменить выходной файл ", name, ": ", reason});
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
  return FileRun(in, out, input.bytes, output.bytes, mode, FileRunOutput::kDirect, [&](const FileRunLine& line) {
    window1.PaneAppendLine(line.read);
    window2.PaneAppendLine(line.written);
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
      return inputFailure(outcome.step, outcome.summary, input_shown, reason);
    case FileRunStatus::kOutputFailed:
      return outputFailure(outcome.step, output_shown, reason);
  }
  return completion(mode, outcome.summary);
}

}  // namespace commands
