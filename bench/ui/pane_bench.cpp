// SPDX-License-Identifier: MIT
// The four pane commands on panes that hold 1 MiB and 16 MiB of Russian text, through the real widgets
// (offscreen): the time to read the source pane, to convert, and to replace the target pane, each apart,
// and the share of the whole that the conversion takes. Then what undo costs: a full pane replaced by another
// text (the old one kept for undo) beside the widget's own setPlainText on the same text, which keeps nothing,
// and Ctrl+Z bringing the old text back. Last, the buttons clicked on the real window: how long each command
// takes and whether the wait cursor showed while the target pane took its text.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>
#include <chrono>
#include <string>

#include "bench/ui/window_bench.h"
#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/memo.h"

namespace {

using benchui::Clock;
using benchui::seconds;
using conv::Koi_WinConvert;
using conv::Norm_Utf8Convert;
using conv::Utf8_NormConvert;
using conv::Win_KoiConvert;

// Russian prose in normal text, lines of about 70 characters ended by CR LF.
std::string russianText(std::size_t bytes) {
  const std::string sentence = Utf8_NormConvert(
      "Съешь же ещё этих мягких французских булок, да выпей чаю. "
      "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! ");
  std::string text;
  text.reserve(bytes + 128);
  std::size_t column = 0;
  while (text.size() < bytes) {
    for (const char c : sentence) {
      if (c == ' ' && column > 64) {
        text += "\r\n";
        column = 0;
      } else {
        text += c;
        ++column;
      }
    }
  }
  text.resize(bytes);
  while (!text.empty() && (text.back() == '\r')) text.pop_back();
  return text;
}

// Two panes of the window's size in a shown window, as on screen.
struct Panes {
  QWidget window;
  TMemo* source;
  TMemo* target;
  Panes() {
    window.resize(501, 637);
    source = new TMemo(&window);
    source->setGeometry(24, 32, 225, 241);
    target = new TMemo(&window);
    target->setGeometry(248, 32, 225, 241);
    window.show();
    QApplication::processEvents();
  }
};

enum Command { kToUtf8, kFromUtf8, kToKoi, kFromKoi };

std::string convertWith(Command command, std::string_view text) {
  switch (command) {
    case kToUtf8:
      return Norm_Utf8Convert(text);
    case kFromUtf8:
      return Utf8_NormConvert(text);
    case kToKoi:
      return Win_KoiConvert(text);
    case kFromKoi:
      return Koi_WinConvert(text);
  }
  return {};
}

// The source pane's content for a command: normal text, or its encoded form for the decoding commands.
std::string sourceText(Command command, std::size_t bytes) {
  const std::string normal = russianText(bytes);
  if (command == kFromUtf8) return Norm_Utf8Convert(normal);
  if (command == kFromKoi) return Win_KoiConvert(normal);
  return normal;
}

void BM_PaneCommand(benchmark::State& state) {
  const auto command = static_cast<Command>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1)) << 20;
  Panes panes;
  panes.source->PaneReplaceText(sourceText(command, bytes));
  double read = 0, convert = 0, replace = 0, paint = 0;
  for (auto _ : state) {
    panes.target->PaneClear();
    QApplication::processEvents();
    const auto t0 = Clock::now();
    const std::string text = panes.source->PaneReadText();
    const auto t1 = Clock::now();
    const std::string result = convertWith(command, text);
    const auto t2 = Clock::now();
    panes.target->PaneReplaceText(result);
    const auto t3 = Clock::now();
    panes.target->viewport()->repaint();  // lays out and draws what shows
    const auto t4 = Clock::now();
    read += seconds(t0, t1);
    convert += seconds(t1, t2);
    replace += seconds(t2, t3);
    paint += seconds(t3, t4);
    state.SetIterationTime(seconds(t0, t4));
    benchmark::DoNotOptimize(result.data());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["convert_ms"] = convert / n * 1e3;
  state.counters["replace_ms"] = replace / n * 1e3;
  state.counters["paint_ms"] = paint / n * 1e3;
  state.counters["convert_share_%"] = 100 * convert / (read + convert + replace + paint);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Where a replacement's time goes: bytes to characters, then building the document.
void BM_ReplaceParts(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Panes panes;
  const std::string text = russianText(bytes);
  double to_chars = 0, document = 0;
  for (auto _ : state) {
    panes.target->PaneClear();
    const auto t0 = Clock::now();
    const QString chars = memoTextFromBytes(text);
    const auto t1 = Clock::now();
    panes.target->setPlainText(chars);
    const auto t2 = Clock::now();
    to_chars += seconds(t0, t1);
    document += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t2));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["to_chars_ms"] = to_chars / n * 1e3;
  state.counters["set_plain_text_ms"] = document / n * 1e3;
}

// Where a read's time goes: the document's raw text, then characters to bytes.
void BM_ReadParts(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Panes panes;
  panes.source->PaneReplaceText(russianText(bytes));
  double raw = 0, to_bytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const QString chars = panes.source->document()->toRawText();
    const auto t1 = Clock::now();
    const std::string text = memoBytesFromText(chars);
    const auto t2 = Clock::now();
    raw += seconds(t0, t1);
    to_bytes += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t2));
    benchmark::DoNotOptimize(text.data());
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["raw_text_ms"] = raw / n * 1e3;
  state.counters["to_bytes_ms"] = to_bytes / n * 1e3;
}

// What the event loop does between two commands, the freeing of texts that fell out of a pane's undo history
// among it (processEvents alone leaves deferred deletions for the loop).
void backToTheEventLoop() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A pane full of one text takes another, as when a command's result replaces the last one: the old text is kept
// for undo. Beside it, the same text set into a plain widget the way the pane did before it kept anything.
void BM_ReplaceKeepingUndo(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Panes panes;
  auto* plain = new QPlainTextEdit(&panes.window);
  plain->setGeometry(panes.target->geometry());
  const std::string texts[2] = {russianText(bytes), Win_KoiConvert(russianText(bytes))};
  // Steady state: the pane's undo history is full, so each replacement drops its oldest text.
  for (int i = 0; i < 12; ++i) {
    panes.target->PaneReplaceText(texts[i % 2]);
    plain->setPlainText(memoTextFromBytes(texts[i % 2]));
    backToTheEventLoop();
  }
  double replace = 0, plain_set = 0, undo = 0;
  int turn = 0;
  for (auto _ : state) {
    const std::string& text = texts[turn++ % 2];
    const auto t0 = Clock::now();
    panes.target->PaneReplaceText(text);
    panes.target->viewport()->repaint();
    const auto t1 = Clock::now();
    plain->setPlainText(memoTextFromBytes(text));
    plain->viewport()->repaint();
    const auto t2 = Clock::now();
    panes.target->undoStep();
    panes.target->viewport()->repaint();
    const auto t3 = Clock::now();
    panes.target->redoStep();
    backToTheEventLoop();
    replace += seconds(t0, t1);
    plain_set += seconds(t1, t2);
    undo += seconds(t2, t3);
    state.SetIterationTime(seconds(t0, t1));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["replace_ms"] = replace / n * 1e3;
  state.counters["plain_set_ms"] = plain_set / n * 1e3;
  state.counters["x_plain"] = replace / plain_set;
  state.counters["undo_ms"] = undo / n * 1e3;
}

// The four buttons clicked on the window: the whole command, and whether the wait cursor was on while the target
// pane took the new text. Sizes in KiB.
void BM_WindowCommand(benchmark::State& state) {
  const auto command = static_cast<Command>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1)) << 10;
  TMain window;
  window.show();
  QApplication::processEvents();
  const bool decoding = command == kFromUtf8 || command == kFromKoi;
  TMemo* source = decoding ? window.Memo2 : window.Memo1;
  TMemo* target = decoding ? window.Memo1 : window.Memo2;
  QPushButton* button = command == kToUtf8     ? window.BitBtn2
                        : command == kFromUtf8 ? window.BitBtn1
                        : command == kToKoi    ? window.BitBtn4
                                               : window.BitBtn3;
  source->PaneReplaceText(sourceText(command, bytes));
  bool waiting = false;
  QObject::connect(target, &QPlainTextEdit::textChanged, target, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    waiting = waiting || (cursor && cursor->shape() == Qt::WaitCursor);
  });
  double total = 0;
  int waited = 0;
  for (auto _ : state) {
    target->PaneClear();
    backToTheEventLoop();
    waiting = false;
    const auto t0 = Clock::now();
    button->click();
    const auto t1 = Clock::now();
    total += seconds(t0, t1);
    waited += waiting;
    state.SetIterationTime(seconds(t0, t1));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["click_ms"] = total / n * 1e3;
  state.counters["wait_cursor"] = waited / n;
}

void commandArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"command", "MiB"});
  for (const int mib : {1, 16}) {
    for (const int command : {kToUtf8, kFromUtf8, kToKoi, kFromKoi}) b->Args({command, mib});
  }
}

BENCHMARK(BM_PaneCommand)->Apply(commandArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceParts)->Arg(1)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReplaceKeepingUndo)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WindowCommand)
    ->ArgNames({"command", "KiB"})
    ->ArgsProduct({{kToUtf8, kFromUtf8, kToKoi, kFromKoi}, {64, 256, 1024, 16384}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_ReadParts)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// KESTRELON_BENCH_HEAP=default measures with the C library's own allocation policy instead of the one
// the program sets at start.
int main(int argc, char** argv) {
  if (qgetenv("KESTRELON_BENCH_HEAP") != "default") keepLargeBlocksForReuse();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return benchui::runInApplication(argc, argv);
}
