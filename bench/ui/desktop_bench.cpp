// SPDX-License-Identifier: MIT
// The window's file runs on a real desktop: the window shown on an X display with a window manager (bench/ui/desktop
// starts Xvfb and openbox), its buttons clicked and its keys pressed by xdotool as a user's mouse and keyboard would.
//
// BM_DesktopRun: a 100 MiB encode or decode run, from the button's press to the completion box, beside
// `kestrelon-conv encode`/`decode` on the same file between the iterations. Counters: x_tool_wall and x_tool_cpu
// (the window process's CPU time, all its threads, as a multiple of the tool's), stall_max_ms (the longest time the
// window's thread was kept from its events, from the press until the panes have been painted under the box), and
// rss_MB (the window process's resident memory after the run).
// BM_DesktopCancel: a decode run cancelled midway with Esc or with the progress dialog's "Отмена" clicked; its input is
// a FIFO that a thread feeds with the UTF-8 file over and over, as fast as the run takes it, so that the run is
// converting when Cancel comes. cancel_ms is the time from the key or the press reaching the program to the box that
// says the run was cancelled; the output must keep its old content.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/ui/window_bench.h"
#include "tests/support/russian_files.h"
#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/run_progress.h"

using filerun::FileRunMode;

#ifndef KESTRELON_CONV_TOOL
#error "KESTRELON_CONV_TOOL must name the kestrelon-conv binary"
#endif

extern char** environ;

namespace {

using benchui::Clock;
using benchui::Heartbeat;
using benchui::seconds;

constexpr std::size_t kFileSize = std::size_t{100} << 20;
constexpr int kHeartbeatMs = 5;

double cpuSeconds(const rusage& r) {
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return s(r.ru_utime) + s(r.ru_stime);
}

double selfCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return cpuSeconds(r);
}

double rssMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

struct Cost {
  double wall = 0;
  double cpu = 0;
};

const testsupport::RussianFiles& theFiles() {
  static const testsupport::RussianFiles files(kFileSize);
  return files;
}

std::string inputOf(FileRunMode mode) { return mode == FileRunMode::kEncode ? theFiles().win() : theFiles().utf(); }

// The tool on the same file, its wall and CPU time.
Cost toolRun(benchmark::State& state, FileRunMode mode) {
  const std::string tool = KESTRELON_CONV_TOOL, input = inputOf(mode), output = theFiles().out();
  const char* argv[] = {tool.c_str(), mode == FileRunMode::kEncode ? "encode" : "decode", input.c_str(), output.c_str(),
                        nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    state.SkipWithError("cannot start the tool");
    return {};
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const Cost cost{seconds(t0, Clock::now()), cpuSeconds(usage)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the tool failed");
  return cost;
}

// Notes when the next message box shows and what it says, closes it after `keep_ms` (the panes are painted
// meanwhile), and ends `loop` then.
class BoxWatch : public QObject {
 public:
  BoxWatch(QEventLoop& loop, int keep_ms) : loop_(loop), keep_ms_(keep_ms) { qApp->installEventFilter(this); }
  ~BoxWatch() override { qApp->removeEventFilter(this); }
  Clock::time_point shown;
  double cpu_shown = 0;
  QString text;
  Clock::time_point escape;  // when an Esc reached the program
  bool escaped = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && !escaped && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      escaped = true;
      escape = Clock::now();
    }
    if (event->type() == QEvent::Show && text.isEmpty()) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        shown = Clock::now();
        cpu_shown = selfCpu();
        text = box->text();
        QTimer::singleShot(keep_ms_, box, [this, box] {
          box->accept();
          QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        });
      }
    }
    return false;
  }

 private:
  QEventLoop& loop_;
  int keep_ms_;
};

void xdotool(const QStringList& args) { QProcess::startDetached(QStringLiteral("xdotool"), args); }

void clickAt(QWidget* widget) {
  const QPoint centre = widget->mapToGlobal(widget->rect().center());
  xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
}

// The window, shown and waiting for its first click.
struct Desktop {
  TMain window;
  explicit Desktop(FileRunMode mode) {
    window.show();
    window.activateWindow();
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    window.Edit1->setText(QString::fromStdString(inputOf(mode)));
    window.Edit2->setText(QString::fromStdString(theFiles().out()));
  }
};

void BM_DesktopRun(benchmark::State& state, FileRunMode mode) {
  Desktop desktop(mode);
  QPushButton* button = mode == FileRunMode::kEncode ? desktop.window.BitBtn7 : desktop.window.BitBtn8;
  Cost tool, window;
  double stall = 0, rss = 0;
  for (auto _ : state) {
    const Cost t = toolRun(state, mode);
    tool.wall += t.wall;
    tool.cpu += t.cpu;
    QEventLoop loop;
    BoxWatch watch(loop, 300);
    Clock::time_point pressed;
    double cpu_pressed = 0;
    const auto connection = QObject::connect(button, &QPushButton::pressed, [&] {
      pressed = Clock::now();
      cpu_pressed = selfCpu();
    });
    {
      const Heartbeat heartbeat(kHeartbeatMs);
      clickAt(button);
      loop.exec();
      stall = std::max(stall, heartbeat.longest());
    }
    QObject::disconnect(connection);
    if (!watch.text.contains(QStringLiteral("завершено!"))) state.SkipWithError(qPrintable(watch.text));
    const Cost w{seconds(pressed, watch.shown), watch.cpu_shown - cpu_pressed};
    window.wall += w.wall;
    window.cpu += w.cpu;
    rss = std::max(rss, rssMegabytes());
    state.SetIterationTime(w.wall);
  }
  state.counters["x_tool_wall"] = window.wall / tool.wall;
  state.counters["x_tool_cpu"] = window.cpu / tool.cpu;
  state.counters["tool_ms"] = tool.wall / static_cast<double>(state.iterations()) * 1e3;
  state.counters["stall_max_ms"] = stall * 1e3;
  state.counters["rss_MB"] = rss;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(inputOf(mode))));
}

enum class CancelBy { kEscape, kButton };

// Feeds a FIFO with the UTF-8 file, over and over, until its reader goes away.
class Feeder {
 public:
  explicit Feeder(const std::string& fifo) : fifo_(fifo) {
    thread_ = std::thread([this] {
      const int fd = ::open(fifo_.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::ifstream file(theFiles().utf(), std::ios::binary);
      std::string block(1 << 20, '\0');
      for (;;) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got < block.size()) {  // round again from the start
          file.clear();
          file.seekg(0);
        }
        if (got > 0 && ::write(fd, block.data(), got) != static_cast<ssize_t>(got)) break;
      }
      ::close(fd);
    });
  }
  ~Feeder() { thread_.join(); }

 private:
  std::string fifo_;
  std::thread thread_;
};

void BM_DesktopCancel(benchmark::State& state, CancelBy by) {
  Desktop desktop(FileRunMode::kDecode);
  const std::string fifo = theFiles().out() + ".fifo";
  ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0600) != 0) state.SkipWithError("cannot make the FIFO");
  desktop.window.Edit1->setText(QString::fromStdString(fifo));
  const std::string old = "old output\r\n";
  double latency = 0, worst = 0;
  for (auto _ : state) {
    { std::ofstream(theFiles().out(), std::ios::binary) << old; }
    const Feeder feeder(fifo);
    QEventLoop loop;
    BoxWatch watch(loop, 50);
    Clock::time_point pressed;
    bool cancelClicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* progress = desktop.window.findChild<TRunProgress*>();
      if (!progress || !progress->isVisible() || cancelClicked) return;
      cancelClicked = true;
      QObject::connect(progress->cancelButton(), &QPushButton::pressed, [&] { pressed = Clock::now(); });
      // A moment after the dialog shows, as a user would.
      QTimer::singleShot(200, progress, [progress, by] {
        if (by == CancelBy::kEscape) {
          xdotool({"key", "Escape"});
        } else {
          clickAt(progress->cancelButton());
        }
      });
    });
    poll.start();
    clickAt(desktop.window.BitBtn8);
    loop.exec();
    if (!watch.text.startsWith(QStringLiteral("Преобразование прервано."))) state.SkipWithError(qPrintable(watch.text));
    std::ifstream in(theFiles().out(), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (kept != old) state.SkipWithError("the old output was not kept");
    const double s = seconds(by == CancelBy::kEscape ? watch.escape : pressed, watch.shown);
    latency += s;
    worst = std::max(worst, s);
    state.SetIterationTime(s);
  }
  ::unlink(fifo.c_str());
  state.counters["cancel_ms"] = latency / static_cast<double>(state.iterations()) * 1e3;
  state.counters["cancel_max_ms"] = worst * 1e3;
}

const auto kEncode = FileRunMode::kEncode;
const auto kDecode = FileRunMode::kDecode;

BENCHMARK_CAPTURE(BM_DesktopRun, encode, kEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DesktopRun, decode, kDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DesktopCancel, escape, CancelBy::kEscape)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DesktopCancel, button, CancelBy::kButton)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The files are made first, so that the memory that made them goes back to the system and rss_MB is the window's.
  theFiles();
  keepLargeBlocksForReuse();
  signal(SIGPIPE, SIG_IGN);  // the FIFO's reader goes away at each cancel
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fputs("desktop_bench: no DISPLAY; run it through bench/ui/desktop\n", stderr);
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  return benchui::runInApplication(argc, argv);
}
