// SPDX-License-Identifier: MIT
// The window's file runs on a real desktop: the window shown on an X display with a window manager (bench/ui/desktop
// starts Xvfb and openbox), its buttons clicked and its keys pressed by xdotool as a user's mouse and keyboard would.
//
// BM_DesktopRun: a 100 MiB encode or decode run, from the button's press to the completion box, beside
// `kestrelon-conv encode`/`decode` on the same file between the iterations. Counters: x_tool_wall and x_tool_cpu
// (the window process's CPU time, all its threads, as a multiple of the tool's), stall_max_ms (the longest time the
// window's thread was kept from its events, from the press until the panes have been painted under the box; with
// stall_at_ms, when it began, and box_at_ms, when the box showed, both from the press), and rss_MB (the window
// process's resident memory after the run). What kept the window's thread, told apart: stall_ran_ms and
// stall_wait_ms split the longest stall into the time the thread ran (our work) and the time it was ready but waited
// for a processor (the rest it slept); slice_ms is the most it ran between two ticks in any run, its longest piece of
// work; wait_sum_ms, how long in all it waited for a processor in a run (on average). Beside them the baseline: a
// trivial Qt program (a small window and the same heartbeat, nothing else) runs on the same display all the while;
// base_stall_ms (with base_wait_ms) is its longest stall over the same stretches of time, base_same_ms its longest one
// during the window's longest stall: what the machine's load alone does to a thread that has nothing to do. In it a
// real-time probe on each processor tells when the virtual machine's processors themselves stopped: vm_stall_ms, the
// longest such stop over the runs, and vm_same_ms, the longest during the window's longest stall. Every wait has a
// deadline: a run or a cancel that never ends fails its benchmark instead of hanging it. BM_DesktopCancel: a decode run
// cancelled midway with Esc or with the progress dialog's "Отмена" clicked; its input is a FIFO that a thread feeds
// with the UTF-8 file over and over, as fast as the run takes it, so that the run is converting when Cancel comes.
// cancel_ms is the time from the key or the press reaching the program to the box that says the run was cancelled; the
// output must keep its old content.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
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
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// A line the baseline program reports: a gap of 10 ms or more between two ticks of its heartbeat ('q') or of its
// machine probe ('m'), as "kind start gap ran waited" (nanoseconds; start on the steady clock, which every process
// on the machine shares).
void reportGap(char kind, Clock::time_point start, Clock::duration gap, double ran, double waited) {
  const auto ns = [](auto d) { return std::to_string(std::chrono::nanoseconds(d).count()); };
  const auto s = [](double t) { return std::to_string(static_cast<long long>(t * 1e9)); };
  const std::string line =
      std::string(1, kind) + ' ' + ns(start.time_since_epoch()) + ' ' + ns(gap) + ' ' + s(ran) + ' ' + s(waited) + '\n';
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(0);  // the benchmark has gone
}

// The machine probe on processor `cpu`: a thread bound to it, of the highest class the kernel has for user programs
// (real-time FIFO), waking every millisecond. The kernel runs it before any ordinary thread, so when it is kept from
// its ticks, that processor ran no ordinary thread either: the virtual machine's processor itself had stopped (its
// host gave the time to others), which nothing inside the machine can see or change.
void probeMachine(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  const sched_param top{sched_get_priority_min(SCHED_FIFO)};
  if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &top) != 0) {
    std::fputs("desktop_bench: the machine probe cannot run as real-time; its figures are left out\n", stderr);
    return;
  }
  benchui::ThreadSchedule schedule;
  auto last = Clock::now();
  auto last_sample = schedule.sample();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = Clock::now();
    const auto at = schedule.sample();
    const auto gap = now - last - std::chrono::milliseconds(1);
    if (gap >= std::chrono::milliseconds(10))
      reportGap('m', last, gap, at.ran - last_sample.ran, at.waited - last_sample.waited);
    last = now;
    last_sample = at;
  }
}

// The baseline program: a small window that takes no focus and the same heartbeat as the window's, nothing else;
// beside it a machine probe on each processor.
int baselineMain(int argc, char** argv) {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(static_cast<std::size_t>(cpu), &usable)) std::thread(probeMachine, cpu).detach();
    }
  }
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("baseline"));
  label.setAttribute(Qt::WA_ShowWithoutActivating);
  label.setWindowFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
  label.setGeometry(1180, 990, 90, 24);  // a corner of the screen, away from the window's buttons
  label.show();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  benchui::ThreadSchedule schedule;
  auto last = Clock::now();
  auto last_sample = schedule.sample();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    const auto at = schedule.sample();
    const auto gap = now - last - std::chrono::milliseconds(kHeartbeatMs);
    if (gap >= std::chrono::milliseconds(10))
      reportGap('q', last, gap, at.ran - last_sample.ran, at.waited - last_sample.waited);
    last = now;
    last_sample = at;
  });
  timer.start(kHeartbeatMs);
  return QApplication::exec();
}

// The baseline program running beside the window while it lives; a thread of ours collects what it reports.
class Baseline {
 public:
  struct Gap {
    Clock::time_point start;
    double gap = 0, ran = 0, waited = 0;
    Clock::time_point end() const {
      return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap));
    }
  };
  enum Kind { kHeartbeat, kMachine };

  Baseline() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char self[] = "/proc/self/exe", flag[] = "--baseline";
    char* argv[] = {self, flag, nullptr};
    if (posix_spawn(&pid_, self, &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string pending;
      char block[4096];
      ssize_t got;
      while ((got = ::read(fd, block, sizeof block)) > 0) {
        pending.append(block, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          char kind = 0;
          long long start = 0, gap = 0, ran = 0, waited = 0;
          if (std::sscanf(pending.c_str(), "%c %lld %lld %lld %lld", &kind, &start, &gap, &ran, &waited) != 5) continue;
          const auto s = [](long long ns) { return static_cast<double>(ns) * 1e-9; };
          const std::lock_guard lock(mutex_);
          gaps_[kind == 'm' ? kMachine : kHeartbeat].push_back(
              {Clock::time_point(std::chrono::nanoseconds(start)), s(gap), s(ran), s(waited)});
        }
      }
      ::close(fd);
    });
  }
  ~Baseline() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  Baseline(const Baseline&) = delete;
  Baseline& operator=(const Baseline&) = delete;

  // The longest gap of `kind` that overlaps [from, to].
  Gap longest(Kind kind, Clock::time_point from, Clock::time_point to) {
    const std::lock_guard lock(mutex_);
    Gap worst;
    for (const Gap& g : gaps_[kind]) {
      if (g.start <= to && g.end() >= from && g.gap > worst.gap) worst = g;
    }
    return worst;
  }

 private:
  pid_t pid_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Gap> gaps_[2];
};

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
  Baseline baseline;
  Desktop desktop(mode);
  QPushButton* button = mode == FileRunMode::kEncode ? desktop.window.BitBtn7 : desktop.window.BitBtn8;
  Cost tool, window;
  double stall = 0, stall_at = 0, box_at = 0, stall_ran = 0, stall_waited = 0, slice = 0, waited = 0, rss = 0;
  // The baseline's longest stalls over the same stretches, and its and the machine probe's during the window's worst.
  Baseline::Gap base, base_same, machine, machine_same;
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
        stall_ran = heartbeat.longestRan();
        stall_waited = heartbeat.longestWaited();
        const auto from = heartbeat.longestFrom(),
                   to = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stall));
        base_same = baseline.longest(Baseline::kHeartbeat, from, to);
        machine_same = baseline.longest(Baseline::kMachine, from, to);
      }
      slice = std::max(slice, heartbeat.mostRan());
      waited += heartbeat.waitedInAll();
      const auto ended = Clock::now();
      if (const Baseline::Gap b = baseline.longest(Baseline::kHeartbeat, pressed, ended); b.gap > base.gap) base = b;
      if (const Baseline::Gap m = baseline.longest(Baseline::kMachine, pressed, ended); m.gap > machine.gap)
        machine = m;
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
  state.counters["stall_ran_ms"] = stall_ran * 1e3;
  state.counters["stall_wait_ms"] = stall_waited * 1e3;
  state.counters["slice_ms"] = slice * 1e3;
  state.counters["wait_sum_ms"] = waited / static_cast<double>(state.iterations()) * 1e3;
  state.counters["base_stall_ms"] = base.gap * 1e3;
  state.counters["base_wait_ms"] = base.waited * 1e3;
  state.counters["base_same_ms"] = base_same.gap * 1e3;
  state.counters["vm_stall_ms"] = machine.gap * 1e3;
  state.counters["vm_same_ms"] = machine_same.gap * 1e3;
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
  if (argc == 2 && std::string_view(argv[1]) == "--baseline") return baselineMain(argc, argv);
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
