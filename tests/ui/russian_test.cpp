// SPDX-License-Identifier: MIT
// The window in Russian whatever the locale: Qt's own texts (the file dialogs, a pane's context menu) through
// Qt's translations, the dialogs' listing through the window's own words, and the system's reason in a failure
// message through the window's table.

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <clocale>
#include <memory>

#include "modal_box.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/memo.h"
#include "ui/open_dialog.h"

class RussianTest : public QObject {
  Q_OBJECT

 private slots:
  // Loaded once for all tests; if Qt's Russian translations cannot be installed, the whole case
  // fails here.
  void initTestCase() { QVERIFY(installQtTranslations(QLocale(QLocale::Russian, QLocale::Russia))); }
  void paneMenuSpeaksRussian();
  void fileDialogSpeaksRussian();
  void failureReasonIsRussianUnderEveryLocale();
  void fileDialogsHaveNoEnglishWord_data();
  void fileDialogsHaveNoEnglishWord();
};

void RussianTest::paneMenuSpeaksRussian() {
  TMemo memo;
  const std::unique_ptr<QMenu> menu(memo.createPaneMenu({1, 1}));
  QStringList texts;
  for (const QAction* action : menu->actions()) texts << action->text();
  // The entries are joined with '|' so that a failure prints every caption the menu had.
  QVERIFY2(texts.join('|').contains(QStringLiteral("Отменить")), qPrintable(texts.join('|')));
  QVERIFY2(texts.join('|').contains(QStringLiteral("Копировать")), qPrintable(texts.join('|')));
}

void RussianTest::fileDialogSpeaksRussian() {
  TOpenDialog dialog;
  QStringList texts;
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
  QVERIFY2(texts.join('|').contains(QStringLiteral("Отмена")), qPrintable(texts.join('|')));
}

void RussianTest::failureReasonIsRussianUnderEveryLocale() {
  // The C library's words follow the locale; the window's do not. Under "C" they would be English.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  QVERIFY(std::setlocale(LC_ALL, "C"));
  QTemporaryDir dir;
  QFile input(dir.filePath("in.txt"));
  // "abc\r\n" is five bytes, so a short write fails here instead of later.
  QVERIFY(input.open(QIODevice::WriteOnly) && input.write("abc\r\n") == 5);
  input.close();
  TMain window;
  window.Edit1->setText(dir.filePath("in.txt"));
  // The folder "no" does not exist, so creating the output fails with the system's "no such file"
  // reason, which the box must give in Russian.
  window.Edit2->setText(dir.filePath("no/out.txt"));
  auto seen = closeNextBox();
  QTest::mouseClick(window.BitBtn7, Qt::LeftButton);
  // The locale is restored before the checks, because a failing QVERIFY returns at once and would
  // otherwise leave "C" in place for the later tests.
  std::setlocale(LC_ALL, before.c_str());
  QVERIFY(seen->shown);
  QVERIFY2(seen->text.startsWith(QStringLiteral(
               "Не удалось создать выходной файл: Нет такого файла или каталога. Выходной файл не создан.")),
           qPrintable(seen->text));
}

void RussianTest::fileDialogsHaveNoEnglishWord_data() {
  QTest::addColumn<int>("kind");
  // The kind is stored as an int and cast back in the test.
  QTest::newRow("input") << int(TOpenDialog::Kind::kInput);
  QTest::newRow("output") << int(TOpenDialog::Kind::kOutput);
}

void RussianTest::fileDialogsHaveNoEnglishWord() {
  QFETCH(int, kind);
  QTemporaryDir dir;
  // One folder and one file, so the listing is awaited until it has exactly 2 rows.
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("папка")));
  QFile file(dir.filePath("текст.txt"));
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write("abc") == 3);
  file.close();
  TOpenDialog dialog(static_cast<TOpenDialog::Kind>(kind));
  dialog.setDirectory(dir.path());
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  QVERIFY(view);
  // The listing fills in the background.
  QVERIFY(QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) == 2; }));
  QStringList words;
  const QFontMetrics metrics = view->fontMetrics();
  for (int column = 0; column < view->model()->columnCount(); ++column) {
    const QString header = view->model()->headerData(column, Qt::Horizontal).toString();
    words << header;
    // Each column shows its widest entry whole.
    int widest = view->header()->fontMetrics().horizontalAdvance(header);
    for (int row = 0; row < 2; ++row) {
      const QString text = view->model()->index(row, column, view->rootIndex()).data().toString();
      words << text;
      widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    QVERIFY2(view->header()->sectionSize(column) > widest, qPrintable(header));
  }
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) words << button->text();
  for (const QLabel* label : dialog.findChildren<QLabel*>()) words << label->text();
  words << dialog.windowTitle();
  // At least this Russian word must be among the collected texts, so an empty or unfilled listing
  // cannot pass the Latin check below.
  QVERIFY2(words.contains(QStringLiteral("Папка")), qPrintable(words.join('|')));
  // A word in Latin letters, not an abbreviation (TXT) nor a file's name.
  static const QRegularExpression english(QStringLiteral("\\b[A-Za-z][a-z]{2,}\\b"));
  for (const QString& word : words) {
    // The file's own name is skipped, because its "txt" after the dot would match as a word.
    if (word == QStringLiteral("текст.txt")) continue;
    QVERIFY2(!english.match(word).hasMatch(), qPrintable(words.join('|')));
  }
}

QTEST_MAIN(RussianTest)
#include "russian_test.moc"
