// The program: the application object, the main window, the event loop.

#include <QIcon>
#include <QLocale>

#include "ui/application.h"
#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

int main(int argc, char** argv) {
  keepLargeBlocksForReuse();
  TApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelon.xpm")));
  installQtTranslations(QLocale::system());

  TMain Main;
  Main.show();
  QApplication::exec();
  return 0;
}
