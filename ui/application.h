// SPDX-License-Identifier: MIT
#pragma once
// The application object. Every handler of ours already runs through dispatch; notify only catches
// what slips past it, so that the program reports the error and goes on instead of ending.

#include <QApplication>

class QLocale;

class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override;
};

// Makes Qt's own texts (the file dialog, the panes' context menus) speak the language of `locale`, through
// Qt's translations installed on the system. False when there are none for it; Qt then speaks English.
bool installQtTranslations(const QLocale& locale);
