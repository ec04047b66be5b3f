// SPDX-License-Identifier: MIT
#pragma once
// A timer with a flag, an interval and a handler, over QTimer.
//
// A countdown runs exactly while the timer is enabled, its interval is not 0 and it has a handler. When it
// ends the handler runs and a new countdown of the full interval begins. Enabling a running timer again
// leaves its countdown alone; enabling a stopped one starts a fresh full countdown.

#include <QObject>
#include <QTimer>
#include <functional>

class TTimer : public QObject {
 public:
  explicit TTimer(QObject* parent = nullptr, int msec = 1000);

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);

  int interval() const { return interval_; }
  void setInterval(int msec);  // restarts a running countdown when the value changes

  void setOnTimer(std::function<void()> handler);

  // True while a countdown runs.
  bool counting() const { return timer_.isActive(); }
  // Milliseconds left of the running countdown, -1 when none runs.
  int remainingTime() const { return timer_.remainingTime(); }

  // Ends the running countdown now, as if it had fallen due: a new countdown begins, then the handler
  // runs. Does nothing when no countdown runs. Lets tests order expiries that real time cannot.
  void expire();

 private:
  void restartCountdown();
  void fire();

  QTimer timer_;
  bool enabled_ = false;
  int interval_;
  std::function<void()> on_timer_;
};
