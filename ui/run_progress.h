// SPDX-License-Identifier: MIT
#pragma once
// The dialog a file run shows while it goes on a worker thread: what was read so far and a Cancel button.
//
// It stays over the window that starts the run, and shows only once the run has taken a moment, so that a short
// run does not flash it. While it lives, the window ignores every press, key, scroll and drop, so it takes no
// other command while a run goes; the window can still be closed (a modal dialog would keep the window
// manager's close from reaching it). Cancel, Esc (in the dialog or in the window) and closing the dialog all
// emit cancelRequested; the dialog then stays up, saying so, until the run has ended.
//
//   TRunProgress progress(window, job.control(), mode);   // polls the run's control until destroyed
//   connect(&progress, &TRunProgress::cancelRequested, &job, &TFileRunJob::cancel);

#include <QDialog>

#include "filerun/file_run.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TRunProgress : public QDialog {
  Q_OBJECT

 public:
  // The dialog shows after this many milliseconds of a run, and its text follows the run at this interval.
  static constexpr int kShowAfterMs = 300;
  static constexpr int kUpdateMs = 100;

  TRunProgress(QWidget* window, const filerun::FileRunControl& control, filerun::FileRunMode mode);
  ~TRunProgress() override;

  QLabel* text() const { return text_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }

  void reject() override;  // Esc, the Cancel button, the dialog's close button

 signals:
  void cancelRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showProgress();

  QWidget* window_;
  const filerun::FileRunControl& control_;
  filerun::FileRunMode mode_;
  QLabel* text_;
  QProgressBar* bar_;
  QPushButton* cancel_;
  QTimer* poll_;
};
