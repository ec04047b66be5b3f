// SPDX-License-Identifier: MIT
#include "ui/banner_timer.h"

TTimer::TTimer(QObject* parent, int msec) : QObject(parent), interval_(msec) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

void TTimer::setEnabled(bool on) {
  // Returning on an unchanged flag is what lets enabling a running timer keep its countdown.
  if (on == enabled_) return;
  enabled_ = on;
  restartCountdown();
}

void TTimer::setInterval(int msec) {
  if (msec == interval_) return;
  interval_ = msec;
  restartCountdown();
}

void TTimer::setOnTimer(std::function<void()> handler) {
  on_timer_ = std::move(handler);
  restartCountdown();
}

void TTimer::expire() {
  if (!timer_.isActive()) return;
  // The new countdown starts before the handler runs, so a handler that disables the timer or
  // changes its interval has the last word.
  timer_.start(interval_);
  fire();
}

void TTimer::restartCountdown() {
  timer_.stop();
  // An interval of 0 or an empty handler leaves the timer stopped.
  if (enabled_ && interval_ != 0 && on_timer_) timer_.start(interval_);
}

void TTimer::fire() {
  // The handler may replace itself; keep the one that runs alive until it returns.
  const std::function<void()> handler = on_timer_;
  if (handler) handler();
}
