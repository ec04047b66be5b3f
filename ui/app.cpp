// The program: the application object, the main window, the event loop.

#include <QApplication>
#include <QIcon>
#include <exception>

#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

namespace {

// Every handler of ours already runs through Dispatch; this only catches what slips past it.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ReportUnhandledError(error);
    } catch (...) {
      ReportUnhandledError(QString());
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksForReuse();
  TApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelon.xpm")));

  TMain Main;
  Main.show();
  QApplication::exec();
  return 0;
}
