// SPDX-License-Identifier: MIT
#include "ui/file_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "textfile/files.h"
#include "ui/wording.h"

using filerun::FileRun;
using filerun::FileRunControl;
using filerun::FileRunMode;
using filerun::FileRunOptions;
using filerun::FileRunOutcome;
using filerun::FileRunStatus;
using filerun::FileRunStep;
using filerun::FileRunSummary;
using filerun::FileRunText;
using filerun::TrimEndsView;
using textfile::FileIsPresent;
using textfile::LineFileBase;
using textfile::OutputFate;

namespace commands {

namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string number(std::uint64_t n) { return groupedNumber(n); }

// A file's name in quotes, so that blanks at its ends show.
std::string quoted(std::string_view name) { return concat({"«", name, "»"}); }

// The two lines that name the run's files, under every message about a run.
std::string bothNames(std::string_view input, std::string_view output) {
  return concat({"\nВходной файл: ", quoted(input), "\nВыходной файл: ", quoted(output)});
}

std::string completionNotes(const FileRunSummary& summary, const ShownLines& shown) {
  std::string text;
  if (summary.refused_lines == 1) {
    text += concat({"\nСтрока ", number(summary.first_refused), " — не UTF-8; вместо неё записана пустая строка."});
  } else if (summary.refused_lines > 1) {
    text += concat({"\nНе в UTF-8: ", countOf(summary.refused_lines, kLines), " (первая — строка ",
                    number(summary.first_refused), "); вместо них записаны пустые строки."});
  }
  if (summary.cut_lines == 1) {
    text += concat({"\nСтрока ", number(summary.first_cut),
                    " оборвана символом Ctrl-Z; после него отброшено: ", countOf(summary.bytes_cut, kBytes), "."});
  } else if (summary.cut_lines > 1) {
    text += concat({"\nОборваны символом Ctrl-Z: ", countOf(summary.cut_lines, kLines), " (первая — строка ",
                    number(summary.first_cut), "); после него отброшено: ", countOf(summary.bytes_cut, kBytes), "."});
  }
  if (summary.ctrl_z_ended && summary.bytes_after_ctrl_z > 0) {
    // From a device the rest could only be counted as far as it was read.
    text += concat({"\nПосле символа Ctrl-Z, закончившего данные, не преобразовано: ",
                    countOf(summary.bytes_after_ctrl_z, kBytes), summary.after_ctrl_z_exact ? "." : " или больше."});
  }
  if (shown.window1 < summary.lines || shown.window2 < summary.lines) {
    const std::string all = number(summary.lines);
    text += concat({"\nВ окнах показано только начало: окно 1 — ", countOf(shown.window1, kLines), " из ", all,
                    ", окно 2 — ", countOf(shown.window2, kLines), " из ", all, "."});
  }
  return text;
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
  return " Выходной файл записан не полностью.";
}

std::string inputFailure(const FileRunOutcome& outcome, std::string_view reason) {
  switch (outcome.step) {
    case FileRunStep::kRead:
      return concat({"Ошибка чтения входного файла: ", reason, ". До ошибки прочитано: ",
                     countOf(outcome.summary.lines, kLines), ".", outputFate(outcome.output)});
    case FileRunStep::kClose:
      return concat({"Ошибка при закрытии входного файла: ", reason, "."});
    default:
      return concat({"Не удалось открыть входной файл: ", reason, ".", outputFate(outcome.output)});
  }
}

std::string outputFailure(const FileRunOutcome& outcome, std::string_view reason) {
  const std::string_view fate = outputFate(outcome.output);
  switch (outcome.step) {
    case FileRunStep::kWrite:
      return concat({"Ошибка записи в выходной файл: ", reason, ".", fate});
    case FileRunStep::kSync:
      return concat({"Ошибка записи выходного файла на диск: ", reason, ".", fate});
    case FileRunStep::kReplace:
      return concat({"Не удалось заменить выходной файл: ", reason, ".", fate});
    case FileRunStep::kHold:
      return concat({"Не удалось сохранить длинную строку во временном файле: ", reason, ".", fate});
    default:
      return concat({"Не удалось создать выходной файл: ", reason, ".", fate});
  }
}

// The first character of a UTF-8 name that cannot be seen in a listing of files: a control character (C0, DEL,
// C1) or a line or paragraph separator, as its code point.
std::optional<char32_t> firstInvisible(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    const auto next = [&](std::size_t k) -> unsigned {
      return i + k < name.size() ? static_cast<unsigned char>(name[i + k]) : 0u;
    };
    if (b < 0x20 || b == 0x7F) return b;
    if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return next(1);
    if (b == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 0x2000u + (next(2) - 0x80u);
  }
  return std::nullopt;
}

std::string invisibleInName(char32_t c) {
  char code[8];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string_view what;
  switch (c) {
    case U'\t':
      what = " (табуляция)";
      break;
    case U'\n':
      what = " (перевод строки)";
      break;
    case U'\r':
      what = " (возврат каретки)";
      break;
    case U'\u2028':
      what = " (разделитель строк)";
      break;
    case U'\u2029':
      what = " (разделитель абзацев)";
      break;
    default:
      break;
  }
  return concat({"Имя выходного файла содержит невидимый управляющий символ ", code, what,
                 ". Файл с таким именем не создан: уберите этот символ из имени."});
}

}  // namespace

std::optional<std::string> fileRunRefusal(const FileName& input, const FileName& output) {
  // The existence test comes first and takes the name untrimmed, so an empty name is "not found".
  if (!FileIsPresent(input.bytes)) return concat({"Файл ", input.shown, " не найден!"});
  if (TrimEndsView(input.bytes).empty()) return std::string("Не указан входной Файл ");
  if (TrimEndsView(output.bytes).empty()) return std::string("Не указан выходной Файл ");
  if (const auto c = firstInvisible(output.shown)) return invisibleInName(*c);
  return std::nullopt;
}

FileRunOutcome runFile(LineFileBase& in, LineFileBase& out, const FileName& input, const FileName& output,
                       FileRunMode mode, TTextPane& window1, TTextPane& window2, ShownLines* shown,
                       FileRunControl* control, const std::function<void()>& panes_full,
                       const conv::CodePage* from_page) {
  window1.PaneClear();
  window2.PaneClear();
  ShownLines counted;
  bool told = false;  // panes_full was called
  // A long line comes in pieces; a pane takes it whole, and never more of it than the pane can hold.
  std::string read;
  std::string written;
  const auto gather = [](std::string& line, std::string_view piece, const TTextPane& pane) {
    const std::size_t room = pane.paneCapacity() + 1;  // a byte more than fits: the pane then drops the line
    if (line.size() < room) line.append(piece.substr(0, room - line.size()));
  };
  const auto append = [&](std::string_view line1, std::string_view line2) {
    window1.PaneAppendLine(line1);
    window2.PaneAppendLine(line2);
    counted.window1 += !window1.paneFull();
    counted.window2 += !window2.paneFull();
    if (!told && window1.paneFull() && window2.paneFull()) {
      told = true;
      // The rest of the run goes without the panes, as fast as the tool's.
      if (control != nullptr) control->enough_shown.store(true, std::memory_order_relaxed);
      if (panes_full) panes_full();
    }
  };
  const FileRunOptions options{.mode = mode,
                               .read_through = true,
                               .wait_for_peer = control != nullptr,
                               .control = control,
                               .from_page = from_page};
  const FileRunOutcome outcome = FileRun(in, out, input.bytes, output.bytes, options, [&](const FileRunText& text) {
    if (text.line_end && read.empty() && written.empty()) return append(text.read, text.written);
    gather(read, text.read, window1);
    gather(written, text.written, window2);
    if (!text.line_end) return;
    append(read, written);
    read.clear();
    written.clear();
  });
  if (shown) *shown = counted;
  return outcome;
}

RunProgress fileRunProgress(FileRunMode mode, std::uint64_t bytes_read, std::uint64_t input_size) {
  const auto megabytes = [](std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(n) / (1 << 20));
    for (char& c : text) c = c == '.' ? ',' : c;  // the Russian decimal comma
    return concat({text, " МБ"});
  };
  std::string text = mode == FileRunMode::kEncode ? "Кодирование в UTF8…" : "Раскодирование из UTF8…";
  if (input_size == 0) {
    text += concat({"\nПрочитано ", bytes_read < (1 << 20) ? countOf(bytes_read, kBytes) : megabytes(bytes_read)});
    return {text, -1};
  }
  // An input that grew during the run has more than its size: it shows as all read until it ends.
  const std::uint64_t percent = std::min(bytes_read, input_size) * 100 / input_size;
  text += concat({"\nПрочитано ", megabytes(bytes_read), " из ", megabytes(input_size), " (", number(percent), " %)"});
  return {text, static_cast<int>(percent)};
}

std::string fileRunMessage(FileRunMode mode, const FileRunOutcome& outcome, std::string_view input_shown,
                           std::string_view output_shown, std::string_view reason, const ShownLines& shown,
                           bool output_existed) {
  FileRunOutcome settled = outcome;
  // A run that ended before it reached the output (an input that failed to open, a cancel while waiting for a
  // FIFO's writer) left the output's name as it found it: with nothing there, nothing was made.
  if (!output_existed && settled.output == OutputFate::kKept) settled.output = OutputFate::kNotCreated;
  const std::string names = bothNames(input_shown, output_shown);
  switch (settled.status) {
    case FileRunStatus::kDone:
    case FileRunStatus::kRefused:
      break;
    case FileRunStatus::kSameFile:
      return "Входной и выходной файлы — один и тот же файл. Файл не изменён." + names;
    case FileRunStatus::kInputFailed:
      return inputFailure(settled, reason) + names;
    case FileRunStatus::kOutputFailed:
      return outputFailure(settled, reason) + names;
    case FileRunStatus::kCancelled:
      return concat({"Преобразование прервано.", outputFate(settled.output), names});
  }
  const std::string_view done = mode == FileRunMode::kEncode ? "Кодирование завершено!" : "Раскодирование завершено!";
  return concat({done, names, completionNotes(settled.summary, shown)});
}

}  // namespace commands
