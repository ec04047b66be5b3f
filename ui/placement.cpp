// SPDX-License-Identifier: MIT
#include "ui/placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

QPoint centredTopLeft(const QRect& screen, const QSize& outer) {
  const int x = std::max(0, (screen.width() - outer.width()) / 2);
  const int y = std::max(0, (screen.height() - outer.height()) / 2);
  return screen.topLeft() + QPoint(x, y);
}

namespace {

// Moves the window to the centre by its frame as known now; gives the size it went by.
QSize placeByFrame(QWidget* window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize outer = window->frameGeometry().size();
  if (screen) window->move(centredTopLeft(screen->geometry(), outer));
  return outer;
}

// Waits for the window's first expose, when the window manager has framed it, and centres it again by that
// frame; then goes away.
class FirstExpose : public QObject {
 public:
  FirstExpose(QWidget* window, QSize placedBy, std::function<void()> fit)
      : QObject(window), window_(window), placed_by_(placedBy), fit_(std::move(fit)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_ && window_->windowHandle() == watched &&
        window_->windowHandle()->isExposed()) {
      if (fit_) fit_();
      if (window_->frameGeometry().size() != placed_by_) placeByFrame(window_);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QSize placed_by_;
  std::function<void()> fit_;
};

}  // namespace

void centreOnScreen(QWidget* window, const std::function<void()>& fit) {
  if (fit) fit();
  const QSize placedBy = placeByFrame(window);
  if (QWindow* handle = window->windowHandle()) handle->installEventFilter(new FirstExpose(window, placedBy, fit));
}
