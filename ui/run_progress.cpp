// SPDX-License-Identifier: MIT
#include "ui/run_progress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/file_commands.h"
#include "ui/message_box.h"

using filerun::FileRunControl;
using filerun::FileRunMode;

namespace {

// What a user does to a window: pressing, typing, scrolling, dropping, asking for a menu.
bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

}  // namespace

TRunProgress::TRunProgress(QWidget* window, const FileRunControl& control, FileRunMode mode)
    : QDialog(window),
      window_(window),
      control_(control),
      mode_(mode),
      text_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Отмена"), this)),
      poll_(new QTimer(this)) {
  setObjectName(QStringLiteral("RunProgress"));
  setWindowTitle(QString::fromLatin1(kAppTitle));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  bar_->setRange(0, 100);
  text_->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(cancel_, &QPushButton::clicked, this, &TRunProgress::reject);
  connect(poll_, &QTimer::timeout, this, &TRunProgress::showProgress);
  showProgress();
  poll_->start(kUpdateMs);
  qApp->installEventFilter(this);
  QTimer::singleShot(kShowAfterMs, this, [this] {
    show();
    // The dialog takes the focus from the window, so that Esc reaches it.
    raise();
    activateWindow();
  });
}

TRunProgress::~TRunProgress() { qApp->removeEventFilter(this); }

void TRunProgress::reject() {
  // The run ends at its next block or wait; the dialog goes when the run has ended.
  if (cancel_->isEnabled()) emit cancelRequested();
  cancel_->setEnabled(false);
  showProgress();
}

void TRunProgress::showProgress() {
  const commands::RunProgress progress = commands::fileRunProgress(
      mode_, control_.bytes_read.load(std::memory_order_relaxed), control_.input_size.load(std::memory_order_relaxed));
  QString text = QString::fromStdString(progress.text);
  if (control_.cancel.load(std::memory_order_relaxed)) text += QStringLiteral("\nПреобразование прерывается…");
  text_->setText(text);
  if (progress.percent < 0) {
    bar_->setRange(0, 0);  // a pipe's or a device's end is not known: the bar only shows that the run goes on
  } else {
    bar_->setRange(0, 100);
    bar_->setValue(progress.percent);
  }
}

bool TRunProgress::eventFilter(QObject* watched, QEvent* event) {
  // The window takes nothing from the user while the run goes; the dialog, a window of its own, takes its Cancel.
  // Esc there is the dialog's, before the dialog shows and if the window manager left the focus with the window.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !isUserInput(event->type()) || widget->window() != window_) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) reject();
  return true;
}
