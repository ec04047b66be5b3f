// SPDX-License-Identifier: MIT
// Encode and decode runs over a 100 MiB Russian text file through the window (offscreen), beside the tool's
// `kestrelon-conv encode`/`decode` and the iconv command on the same file. The whole run is clicked on the
// window's button and timed until its message box shows; the panes are then painted as the message box's event
// loop would paint them. Meanwhile a heartbeat timer on the window's thread notes the longest time that thread
// was kept from its events. To tell where the time goes, the same run is also made without the window: the bare
// loop over the window's two records, the loop that collects the panes' lines in memory, and the widgets taking
// those lines.
//
// Counters: x_tool and x_iconv (time as a multiple of the tool's and iconv's runs made between the iterations),
// and for the window run: click_to_box_ms, paint_ms, gui_block_max_ms; for the hand-over: clear_ms (emptying
// both widgets) and hand_ms. Run with bench/ui/run, which also times the in-window commands.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ui/window_bench.h"
#include "conv/utf8_bridge.h"
#include "filerun/file_run.h"
#include "tests/support/russian_files.h"
#include "ui/file_commands.h"
#include "ui/heap.h"
#include "ui/main_window.h"

using filerun::FileRun;
using filerun::FileRunMode;
using filerun::FileRunOutcome;
using filerun::FileRunText;

#ifndef KESTRELON_CONV_TOOL
#error "KESTRELON_CONV_TOOL must name the kestrelon-conv binary"
#endif

namespace {

using benchui::Clock;
using benchui::Heartbeat;
using benchui::seconds;

constexpr std::size_t kFileSize = std::size_t{100} << 20;

class Files : public testsupport::RussianFiles {
 public:
  Files() : RussianFiles(kFileSize) {}
  std::string input(FileRunMode mode) const { return mode == FileRunMode::kEncode ? win() : utf(); }
  std::int64_t size(FileRunMode mode) const {
    return static_cast<std::int64_t>(std::filesystem::file_size(input(mode)));
  }

  std::string toolCommand(FileRunMode mode) const {
    return std::string("'") + KESTRELON_CONV_TOOL + (mode == FileRunMode::kEncode ? "' encode '" : "' decode '") +
           input(mode) + "' '" + out() + "'";
  }

  std::string iconvCommand(FileRunMode mode) const {
    return mode == FileRunMode::kEncode ? "iconv -f CP1251 -t UTF-8 '" + win() + "' > '" + out() + "'"
                                        : "iconv -f UTF-8 -t CP1251 '" + utf() + "' > '" + out() + "'";
  }
};

const Files& theFiles() {
  static const Files files;
  return files;
}

// Times a command once.
double commandSeconds(benchmark::State& state, const std::string& command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  return seconds(t0, Clock::now());
}

double iconvSeconds(benchmark::State& state, FileRunMode mode) {
  return commandSeconds(state, theFiles().iconvCommand(mode));
}

double toolSeconds(benchmark::State& state, FileRunMode mode) {
  return commandSeconds(state, theFiles().toolCommand(mode));
}

// Notes when the next message box shows and closes it as soon as its event loop runs.
class BoxCloser : public QObject {
 public:
  BoxCloser() { qApp->installEventFilter(this); }
  ~BoxCloser() override { qApp->removeEventFilter(this); }
  Clock::time_point shown;
  QString text;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        shown = Clock::now();
        text = box->text();
        QTimer::singleShot(0, box, [box] { box->accept(); });
      }
    }
    return false;
  }
};

void BM_Iconv(benchmark::State& state, FileRunMode mode) {
  for (auto _ : state) state.SetIterationTime(iconvSeconds(state, mode));
  state.SetBytesProcessed(state.iterations() * theFiles().size(mode));
}

void BM_Tool(benchmark::State& state, FileRunMode mode) {
  for (auto _ : state) state.SetIterationTime(toolSeconds(state, mode));
  state.SetBytesProcessed(state.iterations() * theFiles().size(mode));
}

// The whole run as the user starts it: the button's click until the message box shows, then the panes
// painted as they first show after it.
void BM_WindowRun(benchmark::State& state, FileRunMode mode) {
  const Files& f = theFiles();
  TMain window;
  window.show();
  QApplication::processEvents();
  window.Edit1->setText(QString::fromStdString(f.input(mode)));
  window.Edit2->setText(QString::fromStdString(f.out()));
  QPushButton* button = mode == FileRunMode::kEncode ? window.BitBtn7 : window.BitBtn8;
  double run = 0, paint = 0, iconv = 0, tool = 0, block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    iconv += iconvSeconds(state, mode);
    tool += toolSeconds(state, mode);
    state.ResumeTiming();
    BoxCloser closer;
    const auto t0 = Clock::now();
    {
      const Heartbeat heartbeat(1);
      button->click();
      block = std::max(block, heartbeat.longest());
    }
    const auto t1 = Clock::now();
    window.Memo1->viewport()->repaint();
    window.Memo2->viewport()->repaint();
    const auto t2 = Clock::now();
    if (!closer.text.contains(QStringLiteral("завершено!"))) state.SkipWithError(qPrintable(closer.text));
    run += seconds(t0, closer.shown);
    paint += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, closer.shown) + seconds(t1, t2));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["click_to_box_ms"] = run / n * 1e3;
  state.counters["paint_ms"] = paint / n * 1e3;
  state.counters["x_iconv"] = (run + paint) / iconv;
  state.counters["x_tool"] = (run + paint) / tool;
  state.counters["gui_block_max_ms"] = block * 1e3;
  state.counters["pane1_MiB"] = static_cast<double>(window.Memo1->document()->characterCount()) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * f.size(mode));
}

// The loop alone over the window's two records, the lines handed to nobody.
void BM_LoopOnly(benchmark::State& state, FileRunMode mode) {
  const Files& f = theFiles();
  commands::TRunFile in, out;
  double iconv = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    iconv += iconvSeconds(state, mode);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    const FileRunOutcome r =
        FileRun(in, out, f.input(mode), f.out(), {.mode = mode, .read_through = true}, [](const FileRunText&) {});
    const double s = seconds(t0, Clock::now());
    if (!r.done()) state.SkipWithError("the run failed");
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["x_iconv"] = total / iconv;
  state.SetBytesProcessed(state.iterations() * f.size(mode));
}

// The loop with the lines collected in two panes in memory, as the window's run does before it hands them
// to the widgets.
void BM_LoopCollecting(benchmark::State& state, FileRunMode mode) {
  const Files& f = theFiles();
  const std::string input = f.input(mode), output = f.out();
  commands::TRunFile in, out;
  double iconv = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    iconv += iconvSeconds(state, mode);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    TStringPane read(commands::kRunPaneCapacity), written(commands::kRunPaneCapacity);
    const FileRunOutcome r = commands::runFile(in, out, {input, input}, {output, output}, mode, read, written);
    const double s = seconds(t0, Clock::now());
    if (!r.done()) state.SkipWithError("the run failed");
    total += s;
    state.SetIterationTime(s);
  }
  state.counters["x_iconv"] = total / iconv;
  state.SetBytesProcessed(state.iterations() * f.size(mode));
}

// What the window adds after the loop: emptying both widgets (as a run starts) and handing each the lines
// that the loop collected.
void BM_HandToWidgets(benchmark::State& state, FileRunMode mode) {
  const Files& f = theFiles();
  const std::string input = f.input(mode), output = f.out();
  commands::TRunFile in, out;
  TStringPane read(commands::kRunPaneCapacity), written(commands::kRunPaneCapacity);
  commands::runFile(in, out, {input, input}, {output, output}, mode, read, written);
  TMain window;
  window.show();
  QApplication::processEvents();
  double clear = 0, hand = 0;
  for (auto _ : state) {
    window.Memo1->PaneReplaceText(written.content());  // what an earlier run left there
    window.Memo2->PaneReplaceText(read.content());
    const auto t0 = Clock::now();
    window.Memo1->PaneClear();
    window.Memo2->PaneClear();
    const auto t1 = Clock::now();
    window.Memo1->PaneReplaceText(read.content());
    window.Memo2->PaneReplaceText(written.content());
    const auto t2 = Clock::now();
    clear += seconds(t0, t1);
    hand += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t2));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["clear_ms"] = clear / n * 1e3;
  state.counters["hand_ms"] = hand / n * 1e3;
}

const auto kEncode = FileRunMode::kEncode;
const auto kDecode = FileRunMode::kDecode;

BENCHMARK_CAPTURE(BM_Tool, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iconv, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopOnly, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopCollecting, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HandToWidgets, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRun, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tool, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iconv, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopOnly, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopCollecting, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HandToWidgets, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRun, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// As in the program, large blocks stay with the heap for the next run.
int main(int argc, char** argv) {
  keepLargeBlocksForReuse();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return benchui::runInApplication(argc, argv);
}
