// SPDX-License-Identifier: MIT
// The program: the application object, the main window, the event loop.

#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "textfile/sys.h"
#include "ui/application.h"
#include "ui/heap.h"
#include "ui/main_window.h"
#include "ui/message_box.h"

using textfile::CatchStopSignals;

namespace {

constexpr char kHelp[] =
    "Использование: kestrelon [ФАЙЛ]\n"
    "Окно для перекодирования русского текста: Windows-1251, KOI8-R и UTF-8, в окне и из файла в файл.\n"
    "ФАЙЛ, если указан, становится входным файлом.\n"
    "\n"
    "  --help     показать эту справку и выйти\n"
    "  --version  показать версию и выйти\n"
    "\n"
    "Для работы в терминале, без окна, есть kestrelon-conv (kestrelon-conv --help).\n";

// Whether Qt would find a display to open the window on: a platform named, or an X or Wayland display.
bool hasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The options are answered before anything of Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("kestrelon " KESTRELON_VERSION "\n", stdout);
      return 0;
    }
  }
  if (!hasDisplay()) {
    std::fputs("kestrelon: нет графического дисплея, окно не открыть; в терминале файлы перекодирует kestrelon-conv.\n",
               stderr);
    return 1;
  }
  keepLargeBlocksForReuse();
  // A FIFO whose reader goes away is a failed write, not the end of the program; a stop signal during a run
  // removes the run's temporary file.
  CatchStopSignals();
  TApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
  QApplication::setDesktopFileName(QStringLiteral(KESTRELON_APP_ID));  // the menu entry, its icon on Wayland
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kestrelon.xpm")));
  // The window speaks only Russian: Qt's own texts (dialogs, context menus) too, whatever the locale.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  installQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));

  TMain Main;
  // A file named on the command line (the menu entry's "Open with") is the input file, as if picked. Qt has
  // taken its own options out of argv by now.
  if (argc > 1) Main.Edit1->setText(QFile::decodeName(argv[1]));
  Main.show();
  QApplication::exec();
  return 0;
}
