#pragma once
// The application object. Every handler of ours already runs through dispatch; notify only catches
// what slips past it, so that the program reports the error and goes on instead of ending.

#include <QApplication>

class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override;
};
