#include "ui/application.h"

#include <exception>

#include "ui/message_box.h"

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportUnhandledError(error);
  } catch (...) {
    ReportUnhandledError(QString());
  }
  return false;
}
