// SPDX-License-Identifier: MIT
// The file group through the window: the runs over real files in a temporary folder, with the panes, the
// output file and the message box observed, and the two picks with the shared dialog answered from the test.

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "file_bytes.h"
#include "modal_box.h"
#include "textfile/files.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/system_reason.h"

using textfile::FileIsOpenForReading;

using namespace std::string_view_literals;

namespace {

// Привет in Windows-1251 and UTF-8.
const QByteArray kPrivetWin = bytes("\xCF\xF0\xE8\xE2\xE5\xF2"sv);
const QByteArray kPrivetUtf8 = bytes("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"sv);
const QByteArray kOldOutput = "old output";

QString reasonFor(int error) { return QString::fromStdString(commands::systemReason(error)); }

struct SeenDialog {
  bool shown = false;
  QString nameBox;  // what the name box showed when the dialog opened
};

// Answers the next open-file dialog: notes what its name box shows, then types `name` and confirms with
// Enter, or, with no name, types `typedBeforeCancel` (if any) and cancels with Esc.
std::shared_ptr<SeenDialog> answerNextDialog(std::optional<QString> name, const QString& typedBeforeCancel = {}) {
  auto seen = std::make_shared<SeenDialog>();
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [seen, poll, name, typedBeforeCancel] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    seen->shown = true;
    seen->nameBox = box ? box->text() : QStringLiteral("<no name box>");
    if (!box) return;
    // As a user would, type into the name box once it has the focus; until then the folder's listing,
    // which arrives late, may still put the selected file's name over what was typed.
    if (QTest::qWaitForWindowActive(dialog)) box->setFocus();
    [[maybe_unused]] const bool focused = QTest::qWaitFor([box] { return box->hasFocus(); });
    if (name) {
      box->setText(*name);
      QTest::keyClick(box, Qt::Key_Return);
    } else {
      if (!typedBeforeCancel.isEmpty()) box->setText(typedBeforeCancel);
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  poll->start();
  return seen;
}

}  // namespace

class FileGroupTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMain> main_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString startFolder_;

  // The lines that name a run's two files in the temporary folder.
  QString bothNames(const QString& input, const QString& output) const {
    return "\nВходной файл: «" + dir_->filePath(input) + "»\nВыходной файл: «" + dir_->filePath(output) + "»";
  }

  // The text with %d standing for the temporary folder.
  QString inDir(QString text) const { return text.replace(QStringLiteral("%d"), dir_->path()); }

  // Clicks a run button and gives what the message box said; the box is closed from here.
  std::shared_ptr<SeenBox> run(bool decode) {
    auto box = closeNextBox();
    QTest::mouseClick(decode ? main_->BitBtn8 : main_->BitBtn7, Qt::LeftButton);
    return box;
  }

  QByteArray shown1() const { return bytes(main_->Memo1->PaneReadText()); }
  QByteArray shown2() const { return bytes(main_->Memo2->PaneReadText()); }

 private slots:
  // The window speaks Russian through Qt's translations, the dialogs' questions too.
  void initTestCase() { installQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)); }
  void init() {
    startFolder_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    main_ = std::make_unique<TMain>();
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  }
  void cleanup() {
    main_.reset();
    dir_.reset();
    QDir::setCurrent(startFolder_);  // a confirmed pick moves into the picked file's folder
  }

  void runs_data();
  void runs();
  void encodeTwiceGivesTheSameFileAndPanes();
  void overlongLineBreakShowsInsideItsLine();
  void panesCutSaySo();
  void runIsOneUndoStepInEachPane();
  void questionBeforeARunOnKoi8_data();
  void questionBeforeARunOnKoi8();
  void picks_data();
  void picks();
  void confirmedPickPutsANameWithoutFolderBesideThePickedFile();
  void enterOnTheStartOfANameTakesItsCompletion_data();
  void enterOnTheStartOfANameTakesItsCompletion();
  void outputPickAsksBeforeReplacing();
};

void FileGroupTest::runs_data() {
  QTest::addColumn<bool>("decode");
  QTest::addColumn<QString>("inFile");  // in the temporary folder, written with `input`
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("edit1");  // %d: the temporary folder
  QTest::addColumn<QString>("edit2");
  QTest::addColumn<QString>("message");  // %r: the window's words for `error`; %i, %o: the files' full paths
  QTest::addColumn<int>("error");
  QTest::addColumn<QByteArray>("pane1");
  QTest::addColumn<QByteArray>("pane2");
  QTest::addColumn<QString>("outFile");                     // checked afterwards; out.txt starts as "old output"
  QTest::addColumn<std::optional<QByteArray>>("outBytes");  // nothing: the file must not exist

  using Out = std::optional<QByteArray>;
  const QString in = QStringLiteral("in.txt");
  const QString inPath = QStringLiteral("%d/in.txt");
  const QString outPath = QStringLiteral("%d/out.txt");
  const QByteArray line = kPrivetWin + "\r\n";
  // Every message about a run names both files in quotes, so that a blank at a name's end shows.
  const QString names = QStringLiteral("\nВходной файл: «%i»\nВыходной файл: «%o»");
  const QString encoded = "Кодирование завершено!" + names;
  const QString decoded = "Раскодирование завершено!" + names;
  // The line a run adds when its input already looks like what it makes.
  const QString kLooksUtf8 =
      QStringLiteral("\nВходной файл уже похож на текст в UTF-8: его текст закодирован в UTF-8 повторно.");
  const QString kLooksIbm866 = QStringLiteral("\nВходной файл похож на текст в кодировке ibm866, а не в UTF-8.");
  const QByteArray old1 = "old 1", old2 = "old 2";

  // Refusals touch no file and neither pane.
  QTest::newRow("empty input name: two blanks in a row")
      << false << in << line << "" << outPath << "Файл  не найден!" << 0 << old1 << old2 << outPath << Out(kOldOutput);
  QTest::newRow("a folder as input") << false << in << line << "%d/folder" << outPath << "Файл %d/folder не найден!"
                                     << 0 << old1 << old2 << outPath << Out(kOldOutput);
  QTest::newRow("a missing input") << true << in << line << "%d/missing.txt" << outPath
                                   << "Файл %d/missing.txt не найден!" << 0 << old1 << old2 << outPath
                                   << Out(kOldOutput);
  QTest::newRow("the input name is not trimmed")
      << false << in << line << " %d/in.txt" << outPath << "Файл  %d/in.txt не найден!" << 0 << old1 << old2 << outPath
      << Out(kOldOutput);
  QTest::newRow("blanks-only output name")
      << false << in << line << inPath << "   "
      << "Не указан выходной Файл " << 0 << old1 << old2 << outPath << Out(kOldOutput);
  QTest::newRow("empty output name") << true << in << line << inPath << ""
                                     << "Не указан выходной Файл " << 0 << old1 << old2 << outPath << Out(kOldOutput);

  // Completed runs; the old output is emptied first.
  QTest::newRow("empty input") << false << in << QByteArray("") << inPath << outPath << encoded << 0 << QByteArray()
                               << QByteArray() << outPath << Out("");
  QTest::newRow("encode: the converted line is trimmed, the shown one not")
      << false << in << " \t" + kPrivetWin + " \r\n"
      << inPath << outPath << encoded << 0 << " \t" + kPrivetWin + " \r\n"
      << kPrivetUtf8 + "\r\n"
      << outPath << Out(kPrivetUtf8 + "\r\n");
  QTest::newRow("decode: the converted line is trimmed, the shown one not")
      << true << in << " " + kPrivetUtf8 + "\t\r\n"
      << inPath << outPath << decoded << 0 << " " + kPrivetUtf8 + "\t\r\n"
      << kPrivetWin + "\r\n"
      << outPath << Out(kPrivetWin + "\r\n");
  QTest::newRow("blank lines and no final line end")
      << false << in << QByteArray("a\r\n \t \r\n\r\nb") << inPath << outPath << encoded << 0
      << QByteArray("a\r\n \t \r\n\r\nb\r\n") << QByteArray("a\r\n\r\n\r\nb\r\n") << outPath
      << Out("a\r\n\r\n\r\nb\r\n");
  QTest::newRow("LF-only line ends become CR LF")
      << true << in << QByteArray("a\nb\n") << inPath << outPath << decoded << 0 << QByteArray("a\r\nb\r\n")
      << QByteArray("a\r\nb\r\n") << outPath << Out("a\r\nb\r\n");
  // п, », ї in Windows-1251 are the bytes of a UTF-8 byte-order mark.
  QTest::newRow("a byte-order mark is text of the first line") << false << in
                                                               << QByteArray(
                                                                      "\xEF\xBB\xBF"
                                                                      "abc\r\n")
                                                               << inPath << outPath << encoded + kLooksUtf8 << 0
                                                               << QByteArray(
                                                                      "\xEF\xBB\xBF"
                                                                      "abc\r\n")
                                                               << QByteArray(
                                                                      "\xD0\xBF\xC2\xBB\xD1\x97"
                                                                      "abc\r\n")
                                                               << outPath
                                                               << Out("\xD0\xBF\xC2\xBB\xD1\x97"
                                                                      "abc\r\n");
  QTest::newRow("decode: lines not in UTF-8 become empty lines, and the message counts them")
      << true << in << "ok\r\nx\xD0y\r\n" + kPrivetUtf8 + "\r\n\xD0\r\n"
      << inPath << outPath
      << decoded + "\nНе в UTF-8: 2\u00A0строки (первая — строка 2); вместо них записаны пустые строки." << 0
      << "ok\r\nx\xD0y\r\n" + kPrivetUtf8 + "\r\n\xD0\r\n"
      << "ok\r\n\r\n" + kPrivetWin + "\r\n\r\n"
      << outPath << Out("ok\r\n\r\n" + kPrivetWin + "\r\n\r\n");
  QTest::newRow("a NUL cuts the panes' line, the file gets it all")
      << false << in << bytes("ab\0cd\r\nef\r\n"sv) << inPath << outPath << encoded << 0 << QByteArray("ab\r\nef")
      << QByteArray("ab\r\nef") << outPath << Out(bytes("ab\0cd\r\nef\r\n"sv));
  QTest::newRow("Ctrl-Z with bytes after it: the message counts them")
      << false << in << QByteArray("ab\r\n\x1Arest\r\n") << inPath << outPath
      << encoded + "\nПосле символа Ctrl-Z, закончившего данные, не преобразовано: 6\u00A0байт." << 0
      << QByteArray("ab\r\n") << QByteArray("ab\r\n") << outPath << Out("ab\r\n");
  QTest::newRow("Ctrl-Z inside a line: the message counts what it cut off")
      << false << in
      << QByteArray(
             "ab\x1A"
             "cd\r\nef")
      << inPath << outPath << encoded + "\nСтрока 1 оборвана символом Ctrl-Z; после него отброшено: 2\u00A0байта." << 0
      << QByteArray("ab\r\nef\r\n") << QByteArray("ab\r\nef\r\n") << outPath << Out("ab\r\nef\r\n");
  QTest::newRow("Ctrl-Z as the last byte: nothing to tell")
      << false << in << QByteArray("ab\r\n\x1A") << inPath << outPath << encoded << 0 << QByteArray("ab\r\n")
      << QByteArray("ab\r\n") << outPath << Out("ab\r\n");
  QTest::newRow("Cyrillic file names") << false << "Входной файл.txt" << line << "%d/Входной файл.txt"
                                       << "%d/Выходной.txt" << encoded << 0 << line << kPrivetUtf8 + "\r\n"
                                       << "%d/Выходной.txt" << Out(kPrivetUtf8 + "\r\n");
  // An overlong CR or LF (C0 8D, C0 8A) decodes to a lone byte inside its line: the pane shows it as the file
  // holds it, one line per line of the run, and the byte reads back as itself.
  QTest::newRow("decode: an overlong LF and CR stay inside their lines")
      << true << in
      << QByteArray(
             "a\xC0\x8A"
             "b\r\nc\xC0\x8D\r\nd\r\n")
      << inPath << outPath << decoded + kLooksIbm866 << 0
      << QByteArray(
             "a\xC0\x8A"
             "b\r\nc\xC0\x8D\r\nd\r\n")
      << QByteArray("a\nb\r\nc\r\r\nd\r\n") << outPath << Out("a\nb\r\nc\r\r\nd\r\n");
  QTest::newRow("a name without a folder is taken in the current folder, and the message says which")
      << false << in << line << inPath << "rel.txt" << encoded << 0 << line << kPrivetUtf8 + "\r\n"
      << "%d/rel.txt" << Out(kPrivetUtf8 + "\r\n");
  QTest::newRow("a line feed pasted into the output name")
      << false << in << line << inPath << "%d/trail.txt\n"
      << "Имя выходного файла содержит невидимый управляющий символ U+000A (перевод строки). Файл с таким именем не "
         "создан: уберите этот символ из имени."
      << 0 << old1 << old2 << "%d/trail.txt\n"
      << Out();
  QTest::newRow("the output name is not trimmed")
      << false << in << line << inPath << "%d/out.txt " << encoded << 0 << line << kPrivetUtf8 + "\r\n"
      << "%d/out.txt " << Out(kPrivetUtf8 + "\r\n");

  // Failures: the panes still show every line read; the message names the file and the reason.
  QTest::newRow("same file under a symbolic link")
      << false << in << line << inPath << "%d/link.txt"
      << "Входной и выходной файлы — один и тот же файл. Файл не изменён." + names << 0 << line << kPrivetUtf8 + "\r\n"
      << inPath << Out(line);
  QTest::newRow("same file by one name") << true << in << kPrivetUtf8 << inPath << inPath
                                         << "Входной и выходной файлы — один и тот же файл. Файл не изменён." + names
                                         << 0 << kPrivetUtf8 + "\r\n"
                                         << kPrivetWin + "\r\n"
                                         << inPath << Out(kPrivetUtf8);
  QTest::newRow("output in a missing folder")
      << false << in << line << inPath << "%d/no/out.txt"
      << "Не удалось создать выходной файл: %r. Выходной файл не создан." + names << ENOENT << line
      << kPrivetUtf8 + "\r\n"
      << "%d/no/out.txt" << Out();
  QTest::newRow("a folder as output") << false << in << line << inPath << "%d/folder"
                                      << "Не удалось создать выходной файл: %r. Выходной файл не изменён." + names
                                      << EISDIR << line << kPrivetUtf8 + "\r\n"
                                      << outPath << Out(kOldOutput);
  // FIFOs, which wait for their other end, are tried in window_run_test.
  QTest::newRow("a full device as output")
      << false << in << line << inPath << "/dev/full"
      << "Ошибка записи в выходной файл: %r. Выходной файл записан не полностью." + names << ENOSPC << line
      << kPrivetUtf8 + "\r\n"
      << outPath << Out(kOldOutput);
}

void FileGroupTest::runs() {
  QFETCH(bool, decode);
  QFETCH(QString, inFile);
  QFETCH(QByteArray, input);
  QFETCH(QString, edit1);
  QFETCH(QString, edit2);
  QFETCH(QString, message);
  QFETCH(int, error);
  QFETCH(QByteArray, pane1);
  QFETCH(QByteArray, pane2);
  QFETCH(QString, outFile);
  QFETCH(std::optional<QByteArray>, outBytes);

  const QString inputPath = dir_->filePath(inFile);
  QVERIFY(writeFile(inputPath, input));
  QVERIFY(writeFile(dir_->filePath("out.txt"), kOldOutput));
  QVERIFY(QDir(dir_->path()).mkdir("folder"));
  QVERIFY(QFile::link(dir_->filePath("in.txt"), dir_->filePath("link.txt")));
  main_->Memo1->PaneReplaceText("old 1");
  main_->Memo2->PaneReplaceText("old 2");
  QVERIFY(QDir::setCurrent(dir_->path()));
  main_->Edit1->setText(inDir(edit1));
  main_->Edit2->setText(inDir(edit2));

  const auto box = run(decode);
  QVERIFY(box->shown);
  const QString fullInput = QDir(dir_->path()).absoluteFilePath(inDir(edit1));
  const QString fullOutput = QDir(dir_->path()).absoluteFilePath(inDir(edit2));
  QCOMPARE(box->text, inDir(message)
                          .replace(QStringLiteral("%r"), reasonFor(error))
                          .replace("%i", fullInput)
                          .replace("%o", fullOutput));
  QVERIFY2(!box->overrideCursor, "the wait cursor is gone before the message");
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QCOMPARE(shown1(), pane1);
  QCOMPARE(shown2(), pane2);
  QCOMPARE(readFile(inputPath), std::optional<QByteArray>(input));
  QCOMPARE(readFile(inDir(outFile)), outBytes);
  // Both records were closed: the input could be created again at once.
  QVERIFY(!FileIsOpenForReading(QFile::encodeName(inputPath).toStdString()));
  // The fields keep what they held.
  QCOMPARE(main_->Edit1->text(), inDir(edit1));
  QCOMPARE(main_->Edit2->text(), inDir(edit2));
}

void FileGroupTest::encodeTwiceGivesTheSameFileAndPanes() {
  QByteArray input;
  for (int i = 0; i < 500; ++i) input += QByteArray(i % 5, ' ') + kPrivetWin.left(i % 7) + "\r\n";
  QVERIFY(writeFile(dir_->filePath("in.txt"), input));
  main_->Edit1->setText(dir_->filePath("in.txt"));
  main_->Edit2->setText(dir_->filePath("out.txt"));
  const QString done = "Кодирование завершено!" + bothNames("in.txt", "out.txt");
  QCOMPARE(run(false)->text, done);
  const auto first = readFile(dir_->filePath("out.txt"));
  const QByteArray firstPane1 = shown1(), firstPane2 = shown2();
  QVERIFY(first && !first->isEmpty());
  QCOMPARE(firstPane1, input);
  QCOMPARE(run(false)->text, done);
  QCOMPARE(readFile(dir_->filePath("out.txt")), first);
  QCOMPARE(shown1(), firstPane1);
  QCOMPARE(shown2(), firstPane2);
}

void FileGroupTest::overlongLineBreakShowsInsideItsLine() {
  QVERIFY(writeFile(dir_->filePath("in.txt"),
                    "a\xC0\x8A"
                    "b\r\nc\r\n"));
  main_->Edit1->setText(dir_->filePath("in.txt"));
  main_->Edit2->setText(dir_->filePath("out.txt"));
  QVERIFY(run(true)->shown);
  // Two lines and the empty one after the last line end, as the output file has them.
  QCOMPARE(main_->Memo2->document()->blockCount(), 3);
  QCOMPARE(main_->Memo2->document()->firstBlock().text(), QStringLiteral("a") + QChar(kLoneLfMark) + u'b');
  QCOMPARE(readFile(dir_->filePath("out.txt")), std::optional<QByteArray>("a\nb\r\nc\r\n"));
}

void FileGroupTest::panesCutSaySo() {
  QVERIFY(writeFile(dir_->filePath("in.txt"), "one\r\ntwo\r\nthree\r\n"));
  main_->Edit1->setText(dir_->filePath("in.txt"));
  main_->Edit2->setText(dir_->filePath("out.txt"));
  main_->Memo1->setPaneCapacity(10);  // two lines of Window 1
  main_->Memo2->setPaneCapacity(6);   // one line of Window 2
  QCOMPARE(run(false)->text,
           "Кодирование завершено!" + bothNames("in.txt", "out.txt") +
               "\nВ окнах показано только начало: окно 1 — 2\u00A0строки из 3, окно 2 — 1\u00A0строка из 3.");
  QCOMPARE(shown1(), QByteArray("one\r\ntwo\r\n"));
  QCOMPARE(shown2(), QByteArray("one\r\n"));
  QCOMPARE(readFile(dir_->filePath("out.txt")), std::optional<QByteArray>("one\r\ntwo\r\nthree\r\n"));
}

const std::string kSentence = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
// The sentence in KOI8-R through the program's own tables (every letter of it is in both pages).
std::string koi8Sentence() { return conv::Win_KoiConvert(conv::Utf8_NormConvert(kSentence)); }

// A KOI8-R file under "Закодировать в UTF8": the run asks first, and each answer does what it says.
void FileGroupTest::questionBeforeARunOnKoi8_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<std::optional<QByteArray>>("outBytes");  // nothing: the old output stays
  QTest::addColumn<QByteArray>("pane1");                    // Window 1 afterwards, in Windows-1251
  QTest::newRow("converted from KOI8-R") << "convertFrom" << std::optional<QByteArray>(bytes(kSentence) + "\r\n")
                                         << bytes(conv::Utf8_NormConvert(kSentence)) + "\r\n";
  QTest::newRow("as Windows-1251") << "asIs"
                                   << std::optional<QByteArray>(bytes(conv::Norm_Utf8Convert(koi8Sentence())) + "\r\n")
                                   << bytes(koi8Sentence()) + "\r\n";
  QTest::newRow("not at all") << "cancel" << std::optional<QByteArray>("old output") << QByteArray("typed");
}

void FileGroupTest::questionBeforeARunOnKoi8() {
  QFETCH(QString, button);
  QFETCH(std::optional<QByteArray>, outBytes);
  QFETCH(QByteArray, pane1);
  main_->Memo1->PaneReplaceText("typed");
  QVERIFY(writeFile(dir_->filePath("in.txt"), bytes(koi8Sentence()) + "\r\n"));
  QVERIFY(writeFile(dir_->filePath("out.txt"), "old output"));
  main_->Edit1->setText(dir_->filePath("in.txt"));
  main_->Edit2->setText(dir_->filePath("out.txt"));
  QString asked;
  QStringList buttons;
  auto box = std::make_shared<SeenBox>();  // the box after the run, when the question lets it run
  QTimer::singleShot(50, [&] {
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!question) return;
    asked = question->text();
    for (QAbstractButton* b : question->buttons()) buttons << b->text();
    if (button != "cancel") box = closeNextBox();
    if (auto* chosen = question->findChild<QPushButton*>(button)) chosen->click();
  });
  QTest::mouseClick(main_->BitBtn7, Qt::LeftButton);
  QCOMPARE(asked, QStringLiteral("Входной файл похож на текст в кодировке KOI8-R, а не Windows-1251."));
  QCOMPARE(buttons.size(), 3);
  QVERIFY(buttons.contains(QStringLiteral("Преобразовать из KOI8-R")));
  QVERIFY(buttons.contains(QStringLiteral("Как Windows-1251")));
  QVERIFY(buttons.contains(QStringLiteral("Отмена")));
  QCOMPARE(box->shown, button != "cancel");
  QCOMPARE(readFile(dir_->filePath("out.txt")), outBytes);
  QCOMPARE(shown1(), pane1);
}

void FileGroupTest::runIsOneUndoStepInEachPane() {
  QVERIFY(writeFile(dir_->filePath("in.txt"), kPrivetWin + "\r\n"));
  main_->Edit1->setText(dir_->filePath("in.txt"));
  main_->Edit2->setText(dir_->filePath("out.txt"));
  main_->Memo1->setFocus();
  QTest::keyClicks(main_->Memo1, "typed 1");
  main_->Memo2->PaneReplaceText("old 2");
  QVERIFY(run(false)->shown);
  QCOMPARE(shown1(), kPrivetWin + "\r\n");
  QTest::keyClick(main_->Memo1, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(shown1(), QByteArray("typed 1"));
  QTest::keyClick(main_->Memo2, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(shown2(), QByteArray("old 2"));
  QTest::keyClick(main_->Memo2, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(shown2(), kPrivetUtf8 + "\r\n");
}

// Steps, run in order: "5:NAME" / "6:NAME" confirm NAME in the input / output pick; "5:" / "6:" cancel it,
// "5:~NAME" types NAME and then cancels; "edit1=NAME" sets the input field as a pick would. %d is the folder.
void FileGroupTest::picks_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QStringList>("nameBoxes");  // what the dialog's name box showed at each pick
  QTest::addColumn<QString>("edit1");
  QTest::addColumn<QString>("edit2");
  QTest::addColumn<QString>("runMessage");  // of an encode run afterwards

  QTest::newRow("cancelling the output pick before any confirm empties the output name")
      << QStringList{"edit1=%d/in.txt", "6:"} << QStringList{""} << "%d/in.txt"
      << ""
      << "Не указан выходной Файл ";
  QTest::newRow("cancelling the output pick after a confirmed input pick names the input")
      << QStringList{"5:%d/in.txt", "6:"} << QStringList{"", "in.txt"} << "%d/in.txt"
      << "%d/in.txt"
      << "Входной и выходной файлы — один и тот же файл. Файл не изменён.\nВходной файл: «%d/in.txt»\nВыходной файл: "
         "«%d/in.txt»";
  QTest::newRow("cancelling the input pick after a confirmed output pick names the output")
      << QStringList{"6:%d/new.txt", "5:"} << QStringList{"", "new.txt"} << "%d/new.txt"
      << "%d/new.txt"
      << "Файл %d/new.txt не найден!";
  QTest::newRow("a name typed before a cancel is not kept")
      << QStringList{"5:~%d/in.txt", "6:"} << QStringList{"", ""} << ""
      << ""
      << "Файл  не найден!";
  QTest::newRow("the last confirm by either pick is what a cancel gives")
      << QStringList{"5:%d/in.txt", "6:%d/new.txt", "5:"} << QStringList{"", "in.txt", "new.txt"} << "%d/new.txt"
      << "%d/new.txt"
      << "Файл %d/new.txt не найден!";
  QTest::newRow("confirmed picks of both names")
      << QStringList{"5:%d/in.txt", "6:%d/new.txt"} << QStringList{"", "in.txt"} << "%d/in.txt"
      << "%d/new.txt"
      << "Кодирование завершено!\nВходной файл: «%d/in.txt»\nВыходной файл: «%d/new.txt»";
}

void FileGroupTest::picks() {
  QFETCH(QStringList, steps);
  QFETCH(QStringList, nameBoxes);
  QFETCH(QString, edit1);
  QFETCH(QString, edit2);
  QFETCH(QString, runMessage);

  const QByteArray content = kPrivetWin + "\r\n";
  QVERIFY(writeFile(dir_->filePath("in.txt"), content));
  QStringList seenBoxes;
  for (const QString& step : steps) {
    if (step.startsWith("edit1=")) {
      main_->Edit1->setText(inDir(step.mid(6)));
      continue;
    }
    const QString answer = step.mid(2);
    const auto dialog = answer.isEmpty()         ? answerNextDialog(std::nullopt)
                        : answer.startsWith('~') ? answerNextDialog(std::nullopt, inDir(answer.mid(1)))
                                                 : answerNextDialog(inDir(answer));
    QTest::mouseClick(step.startsWith('5') ? main_->BitBtn5 : main_->BitBtn6, Qt::LeftButton);
    QVERIFY2(dialog->shown, qPrintable(step));
    seenBoxes << dialog->nameBox;
  }
  QCOMPARE(seenBoxes, nameBoxes);
  QCOMPARE(main_->Edit1->text(), inDir(edit1));
  QCOMPARE(main_->Edit2->text(), inDir(edit2));
  QCOMPARE(run(false)->text, inDir(runMessage));
  QCOMPARE(readFile(dir_->filePath("in.txt")), std::optional<QByteArray>(content));
}

void FileGroupTest::confirmedPickPutsANameWithoutFolderBesideThePickedFile() {
  QVERIFY(writeFile(dir_->filePath("in.txt"), "abc\r\n"));
  const auto dialog = answerNextDialog(dir_->filePath("in.txt"));
  QTest::mouseClick(main_->BitBtn5, Qt::LeftButton);
  QCOMPARE(main_->Edit2->text(), QStringLiteral("NewFile.txt"));
  // The message says where the file went.
  QCOMPARE(run(false)->text, "Кодирование завершено!" + bothNames("in.txt", "NewFile.txt"));
  QCOMPARE(readFile(dir_->filePath("NewFile.txt")), std::optional<QByteArray>("abc\r\n"));
}

void FileGroupTest::enterOnTheStartOfANameTakesItsCompletion_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("taken");  // in the temporary folder
  QTest::newRow("the start of a file's name") << "inp"
                                              << "input.txt";
  QTest::newRow("a name typed in full stays") << "in"
                                              << "in";
  QTest::newRow("the start of a name in a folder below") << "sub/de"
                                                         << "sub/deep.txt";
}

void FileGroupTest::enterOnTheStartOfANameTakesItsCompletion() {
  QFETCH(QString, typed);
  QFETCH(QString, taken);
  QVERIFY(writeFile(dir_->filePath("input.txt"), "abc\r\n"));
  QVERIFY(writeFile(dir_->filePath("in"), "abc\r\n"));
  QVERIFY(QDir(dir_->path()).mkdir("sub"));
  QVERIFY(writeFile(dir_->filePath("sub/deep.txt"), "abc\r\n"));
  main_->OpenDialog1->setDirectory(dir_->path());
  bool answered = false;
  QTimer::singleShot(0, this, [&] {
    auto* dialog = main_->OpenDialog1;
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(box);
    box->setFocus();
    // The listing arrives in the background; a person types once it is there.
    QVERIFY(QTest::qWaitFor([dialog] { return !dialog->findChildren<QAbstractItemView*>().isEmpty(); }));
    QTest::qWait(200);
    QTest::keyClicks(box, typed);
    QTest::qWait(200);
    // The key goes where a person's would: to the list of completions when it is open.
    QWidget* target = box;
    if (box->completer() && box->completer()->popup()->isVisible()) target = box->completer()->popup();
    // A name taken as it stands that names no file brings a warning; it is closed, and the dialog with it.
    QTimer::singleShot(500, this, [] {
      if (auto* warning = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) warning->reject();
    });
    QTest::keyClick(target, Qt::Key_Return);
    answered = true;
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(main_->BitBtn5, Qt::LeftButton);
  QVERIFY(answered);
  QCOMPARE(main_->Edit1->text(), dir_->filePath(taken));
}

void FileGroupTest::outputPickAsksBeforeReplacing() {
  // The dialog for the output saves, and asks before an existing file is replaced (the question is the file
  // dialog's own; driving it here hung or missed it under a loaded sanitizer build).
  const QFileDialog* dialog = main_->SaveDialog1;
  QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
  QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
  QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Выберите выходной файл"));
}

QTEST_MAIN(FileGroupTest)
#include "file_group_test.moc"
