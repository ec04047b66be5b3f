// SPDX-License-Identifier: MIT
// The window's file runs on a real desktop: the window shown on an X display with a window manager (bench/ui/desktop
// starts Xvfb and openbox), its buttons clicked and its keys pressed by xdotool as a user's mouse and keyboard would.
//
// BM_DesktopRun: a 100 MiB encode or decode run, from the button's press to the completion box, beside
// `kestrelon-conv encode`/`decode` on the same file between the iterations. Counters: x_tool_wall and x_tool_cpu
// (the window process's CPU time, all its threads, as a multiple of the tool's), stall_max_ms (the longest time the
// window's thread was kept from its events, from the press until the panes have been painted under the box; with
// stall_at_ms, when it began, and box_at_ms, when the box showed, both from the press), and rss_MB (the window
// process's resident memory after the run). Every wait has a deadline: a run or a cancel that never ends fails its
// benchmark instead of hanging it.
// BM_DesktopCancel: a decode run cancelled midway with Esc or with the progress dialog's "Отмена" clicked; its input is
// a FIFO that a thread feeds with the UTF-8 file over and over, as fast as the run takes it, so that the run is
// converting when Cancel comes. cancel_ms is the time from the key or the press reaching the program to the box that
// says the run was cancelled; the output must keep its old content.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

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
// No run of 100 MiB takes two minutes, even on a busy machine.
constexpr int kRunDeadlineMs = 120000;
// Cancel comes 200 ms after the progress dialog; a run still going this long after it was not stopped.
constexpr int kCancelDeadlineMs = 15000;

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
  // With no box within `deadline_ms`, `overdue` is called
  // once (to cancel what hangs) and the loop ends after a further grace period even if no box comes; `timed_out` then
  // says so.
  BoxWatch(QEventLoop& loop, int keep_ms, int deadline_ms, std::function<void()> overdue)
      : loop_(loop), keep_ms_(keep_ms), overdue_(std::move(overdue)) {
    qApp->installEventFilter(this);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
      timed_out = true;
      if (overdue_) overdue_();
      QTimer::singleShot(kGraceMs, &loop_, [this] {
        if (text.isEmpty()) loop_.quit();
      });
    });
    deadline_.start(deadline_ms);
  }
  ~BoxWatch() override { qApp->removeEventFilter(this); }
  bool timed_out = false;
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
        deadline_.stop();
        QTimer::singleShot(keep_ms_, box, [this, box] {
          box->accept();
          QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        });
      }
    }
    return false;
  }

 private:
  static constexpr int kGraceMs = 10000;
  QEventLoop& loop_;
  int keep_ms_;
  std::function<void()> overdue_;
  QTimer deadline_;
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
  double stall = 0, stall_at = 0, box_at = 0, rss = 0;
  for (auto _ : state) {
    const Cost t = toolRun(state, mode);
    tool.wall += t.wall;
    tool.cpu += t.cpu;
    QEventLoop loop;
    BoxWatch watch(loop, 300, kRunDeadlineMs, [&desktop] {
      if (auto* progress = desktop.window.findChild<TRunProgress*>()) progress->reject();
    });
    Clock::time_point pressed;
    double cpu_pressed = 0;
    Heartbeat heartbeat(kHeartbeatMs);
    const auto connection = QObject::connect(button, &QPushButton::pressed, [&] {
      pressed = Clock::now();
      cpu_pressed = selfCpu();
      // Starting xdotool takes the window's thread a while (a fork): only what follows the press counts.
      heartbeat.restart();
    });
    {
      clickAt(button);
      loop.exec();
      if (heartbeat.longest() > stall) {
        stall = heartbeat.longest();
        // Where in the run the worst stall began, against the press and the box, to tell what caused it.
        stall_at = seconds(pressed, heartbeat.longestFrom());
        box_at = seconds(pressed, watch.shown);
      }
    }
    QObject::disconnect(connection);
    if (watch.timed_out) {
      state.SkipWithError("no message box after the run");
      break;
    }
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
  state.counters["stall_at_ms"] = stall_at * 1e3;  // from the press
  state.counters["box_at_ms"] = box_at * 1e3;      // from the press, in the iteration of the longest stall
  state.counters["rss_MB"] = rss;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(inputOf(mode))));
}

enum class CancelBy { kEscape, kButton };

// Feeds a FIFO with the UTF-8 file, over and over, until its reader goes away or the feeder is destroyed. It never
// blocks for good: a reader that never comes, or one that stops reading, does not keep the benchmark waiting.
class Feeder {
 public:
  explicit Feeder(const std::string& fifo) : fifo_(fifo) {
    thread_ = std::thread([this] {
      int fd = -1;
      // A non-blocking open of a FIFO for writing fails with ENXIO until a reader has it open.
      while (!stop_ && (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;
      std::ifstream file(theFiles().utf(), std::ios::binary);
      std::string block(1 << 20, '\0');
      while (!stop_) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got < block.size()) {  // round again from the start
          file.clear();
          file.seekg(0);
        }
        if (!writeAll(fd, block.data(), got)) break;
      }
      ::close(fd);
    });
  }
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Writes as the reader takes it, checking the stop flag at least every 50 ms; false once the reader is gone.
  bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0 && !stop_) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      if (ready.revents & (POLLERR | POLLHUP)) return false;
      const ssize_t put = ::write(fd, data, size);
      if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      data += put;
      size -= static_cast<std::size_t>(put);
    }
    return !stop_;
  }

  std::string fifo_;
  std::atomic<bool> stop_{false};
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
    // A key or click that never reached the dialog would leave the run going for ever: after a while the
    // benchmark cancels it itself and reports the iteration as failed.
    BoxWatch watch(loop, 50, kCancelDeadlineMs, [&desktop] {
      if (auto* progress = desktop.window.findChild<TRunProgress*>()) progress->reject();
    });
    Clock::time_point pressed;
    bool cancelClicked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* progress = desktop.window.findChild<TRunProgress*>();
      if (!progress || !progress->isVisible() || cancelClicked) return;
      cancelClicked = true;
      QObject::connect(progress->cancelButton(), &QPushButton::pressed, [&] { pressed = Clock::now(); });
      // A moment after the dialog shows, as a user would; the key goes to the active window, so the dialog is
      // made active first, as a user's glance at it would.
      progress->activateWindow();
      progress->raise();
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
    if (watch.timed_out) {
      state.SkipWithError(by == CancelBy::kEscape ? "Esc did not stop the run" : "the click did not stop the run");
      break;
    }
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
