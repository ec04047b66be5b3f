// The program: the application object, the main window, the event loop.

#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>

#include "textfile/sys.h"
#include "ui/application.h"
#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

int main(int argc, char** argv) {
  keepLargeBlocksForReuse();
  // A FIFO whose reader goes away is a failed write, not the end of the program; a stop signal during a run
  // removes the run's temporary file.
  CatchStopSignals();
  TApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setDesktopFileName(QStringLiteral(KESTRELON_APP_ID));  // the menu entry, its icon on Wayland
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelon.xpm")));
  installQtTranslations(QLocale::system());

  TMain Main;
  // A file named on the command line (the menu entry's "Open with") is the input file, as if picked. Qt has
  // taken its own options out of argv by now.
  if (argc > 1) Main.Edit1->setText(QFile::decodeName(argv[1]));
  Main.show();
  QApplication::exec();
  return 0;
}
