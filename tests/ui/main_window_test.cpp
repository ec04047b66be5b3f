// SPDX-License-Identifier: MIT
// The main window: its controls as laid out, the focus walk, the four pane buttons clicked for real,
// the site link and errors from handlers.

#include "ui/main_window.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "modal_box.h"
#include "ui/group_box_style.h"

namespace {

// Привет in Windows-1251, KOI8-R and UTF-8.
const QByteArray kPrivetWin("\xCF\xF0\xE8\xE2\xE5\xF2");
const QByteArray kPrivetKoi("\xF0\xD2\xC9\xD7\xC5\xD4");
const QByteArray kPrivetUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");

// Hands the array's bytes over as a std::string of the same length, so the tests can feed
// QByteArray data to the pane methods, which take std::string.
std::string toBytes(const QByteArray& b) { return b.toStdString(); }
// Copies back with the size given explicitly, so zero bytes and bytes above 0x7F inside the string
// come through unchanged; each comparison of pane contents goes through this overload.
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Qt Test fixture for TMain: init() and cleanup() wrap every test function and every data row, so
// each row starts from a new, shown and active main window with Edit1 focused.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Owns the window under test; reset in cleanup() so that no pane text, undo history or focus
  // carries from one row to the next.
  std::unique_ptr<TMain> main_;

  // Looks up a button by object name among all descendants; it yields nullptr for an unknown name,
  // and the result is passed to mouseClick unchecked, so row names must match the layout.
  QPushButton* buttonNamed(const QString& name) { return main_->findChild<QPushButton*>(name); }

 private slots:
  // The URL opener is replaced before show() so no test can start a real browser, and waiting for
  // activation makes sure the synthesized key events reach a window that holds focus.
  void init() {
    main_ = std::make_unique<TMain>();
    main_->setUrlOpener([](const QUrl&) { return true; });
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  }
  void cleanup() { main_.reset(); }

  void controlTable_data();
  void controlTable();
  void windowSettings();
  void focusWalk();
  void buttons_data();
  void buttons();
  void sameButtonTwiceTouchesNothing();
  void typedAndPastedLineBreaksReadAsCrLf();
  void refusedUtf8KeepsWindow1AndSaysWhere();
  void capacityRefusalReachesTheErrorBox();
  void exceptionFromAHandlerReachesTheErrorBox();
  void siteLinkOpensTheSiteQuietly();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void clipboardKeepsEveryByte_data();
  void clipboardKeepsEveryByte();
  void copiedUtf8PastesBackAndDecodes();
  void foreignCharactersInWindow2AreNamed();
  void replacementIsOneUndoStep_data();
  void replacementIsOneUndoStep();
  void undoInTheContextMenu();
  void waitCursorOnLargeTexts_data();
  void waitCursorOnLargeTexts();
  void droppedFiles_data();
  void droppedFiles();
  void groupBoxCaptionsSitOnTheirFrameLine();
  void screenshot();
  void icon();
};

// Each row's tag is also the object name that controlTable() looks up, so renaming a widget means
// renaming its row.
void MainWindowTest::controlTable_data() {
  QTest::addColumn<QString>("className");
  QTest::addColumn<QString>("parentName");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("fontPixels");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<QColor>("colour");
  QTest::addColumn<int>("focusPosition");  // place in the Tab walk from Edit1, -1 for none

  // Most controls are expected to use the application palette's ordinary text colour; only the two
  // labels below carry fixed colours.
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  const QColor purple(0x80, 0x00, 0x80), blue(0x00, 0x00, 0xFF);
  // clang-format off
  QTest::newRow("GroupBox4") << "QGroupBox"   << "Client"    << QRect(0, -1, 505, 74)    << ""                         << 11 << false << text   << -1;
  // The one label with a 19-pixel font, purple, sitting inside GroupBox4, which starts one pixel
  // above the client area.
  QTest::newRow("Label5")    << "QLabel"      << "GroupBox4" << QRect(2, 15, 501, 57)    << "Кестрелон"                << 19 << false << purple << -1;
  QTest::newRow("GroupBox2") << "QGroupBox"   << "Client"    << QRect(0, 72, 505, 329)   << "Кодирование в окне"       << 11 << false << text   << -1;
  QTest::newRow("Label2")    << "QLabel"      << "GroupBox2" << QRect(109, 16, 35, 13)   << "Окно 1"                   << 11 << false << text   << -1;
  QTest::newRow("Label1")    << "QLabel"      << "GroupBox2" << QRect(335, 16, 35, 13)   << "Окно 2"                   << 11 << false << text   << -1;
  QTest::newRow("Memo1")     << "QPlainTextEdit" << "GroupBox2" << QRect(24, 32, 225, 241)  << ""                      << 11 << false << text   << 6;
  QTest::newRow("Memo2")     << "QPlainTextEdit" << "GroupBox2" << QRect(248, 32, 225, 241) << ""                      << 11 << false << text   << 7;
  QTest::newRow("BitBtn4")   << "QPushButton" << "GroupBox2" << QRect(64, 272, 145, 25)  << "   Норм.текст --> KOI8-R " << 11 << false << text  << 11;
  QTest::newRow("BitBtn3")   << "QPushButton" << "GroupBox2" << QRect(272, 272, 145, 25) << "KOI8-R --> Норм.текст"    << 11 << false << text   << 10;
  QTest::newRow("BitBtn2")   << "QPushButton" << "GroupBox2" << QRect(64, 296, 145, 25)  << "Норм.текст --> UTF8"      << 11 << false << text   << 9;
  QTest::newRow("BitBtn1")   << "QPushButton" << "GroupBox2" << QRect(272, 296, 145, 25) << "UTF8   --> Норм.текст"    << 11 << false << text   << 8;
  QTest::newRow("GroupBox1") << "QGroupBox"   << "Client"    << QRect(0, 400, 505, 217)  << "Кодирование в файл"       << 11 << false << text   << -1;
  // Both file-name captions are the only 13-pixel bold controls; every other row expects 11
  // pixels, not bold.
  QTest::newRow("Label3")    << "QLabel"      << "GroupBox1" << QRect(151, 24, 154, 16)  << "Имя входного файла"       << 13 << true  << text   << -1;
  QTest::newRow("Edit1")     << "QLineEdit"   << "GroupBox1" << QRect(24, 48, 385, 21)   << ""                         << 11 << false << text   << 0;
  QTest::newRow("BitBtn5")   << "QPushButton" << "GroupBox1" << QRect(406, 48, 75, 25)   << "Взять"                    << 11 << false << text   << 2;
  QTest::newRow("Label4")    << "QLabel"      << "GroupBox1" << QRect(149, 80, 164, 16)  << "Имя выходного файла"      << 13 << true  << text   << -1;
  QTest::newRow("Edit2")     << "QLineEdit"   << "GroupBox1" << QRect(24, 120, 385, 21)  << "NewFile.txt"              << 11 << false << text   << 1;
  QTest::newRow("BitBtn6")   << "QPushButton" << "GroupBox1" << QRect(406, 120, 75, 25)  << "Взять"                    << 11 << false << text   << 3;
  QTest::newRow("BitBtn7")   << "QPushButton" << "GroupBox1" << QRect(64, 160, 161, 25)  << "Закодировать в UTF8"      << 11 << false << text   << 4;
  QTest::newRow("BitBtn8")   << "QPushButton" << "GroupBox1" << QRect(264, 160, 161, 25) << "Раскодировать из UTF8"    << 11 << false << text   << 5;
  QTest::newRow("Label6")    << "QLabel"      << "Client"    << QRect(464, 624, 24, 13)  << "Сайт"                     << 11 << false << blue   << -1;
  // clang-format on
}

// Checks one control per row against the table: class, parent, geometry relative to its parent,
// shown text, font, text colour and place in the Tab walk.
void MainWindowTest::controlTable() {
  QFETCH(QString, className);
  QFETCH(QString, parentName);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QFETCH(int, fontPixels);
  QFETCH(bool, bold);
  QFETCH(QColor, colour);
  QFETCH(int, focusPosition);

  // The data tag is Latin-1 text and equals the object name, so findChild finds the widget even
  // when it is nested in a group box.
  QWidget* w = main_->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
  QVERIFY(w);
  // On failure the message gives the class the widget really has, not the one expected.
  QVERIFY2(w->inherits(className.toLatin1()), w->metaObject()->className());
  QCOMPARE(w->parentWidget()->objectName(), parentName);
  QCOMPARE(w->geometry(), geometry);

  QString shown;
  // The widget kinds are disjoint, so at most one of these casts succeeds; a widget of any other
  // kind leaves shown empty and must then have an empty caption in its row.
  if (auto* box = qobject_cast<QGroupBox*>(w)) shown = box->title();
  if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) shown = button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) shown = edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) shown = memo->toPlainText();
  QCOMPARE(shown, caption);

  // The family is compared by name, so the test depends on the window asking for this family
  // explicitly and not on a platform default.
  QCOMPARE(w->font().family(), QStringLiteral("DejaVu Sans"));
  QCOMPARE(w->font().pixelSize(), fontPixels);
  QCOMPARE(w->font().bold(), bold);
  QCOMPARE(w->palette().color(QPalette::WindowText), colour);

  // Stays -1 when the widget is not among the first twelve focusable stops after Edit1, which is
  // what labels and group boxes expect.
  int position = -1;
  QWidget* walk = main_->Edit1;
  // Walks the focus chain from Edit1 the way Tab does, skipping widgets with Qt::NoFocus, so the
  // index counts only real Tab stops; twelve steps cover Edit1 plus the eleven other focusable
  // controls.
  for (int i = 0; i < 12; ++i) {
    if (walk == w) position = i;
    walk = walk->nextInFocusChain();
    while (walk->focusPolicy() == Qt::NoFocus) walk = walk->nextInFocusChain();
  }
  QCOMPARE(position, focusPosition);
}

void MainWindowTest::windowSettings() {
  // The class name must stay TMain, since the metaObject reports the declared C++ name.
  QCOMPARE(main_->metaObject()->className(), "TMain");
  QCOMPARE(main_->windowTitle(), QStringLiteral("Kestrelon Главное окно"));
  // Minimum and maximum equal to the size make the window fixed; together with the missing
  // maximise button the user cannot resize it.
  QCOMPARE(main_->size(), QSize(501, 637));
  QCOMPARE(main_->minimumSize(), QSize(501, 637));
  QCOMPARE(main_->maximumSize(), QSize(501, 637));
  QVERIFY(!(main_->windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(main_->windowFlags() & Qt::WindowMinimizeButtonHint);
  QCOMPARE(main_->Label5->alignment(), Qt::AlignHCenter | Qt::AlignTop);
  QVERIFY(main_->Edit1->isReadOnly());
  QVERIFY(!main_->Edit2->isReadOnly());
  // INT_MAX is QLineEdit's largest limit, so neither field cuts off a path.
  QCOMPARE(main_->Edit1->maxLength(), std::numeric_limits<int>::max());  // file names of any length
  QCOMPARE(main_->Edit2->maxLength(), std::numeric_limits<int>::max());
  // Both panes wrap at the widget width with no scroll bars, and Tab moves focus rather than
  // inserting a tab character, which focusWalk() relies on.
  for (QPlainTextEdit* memo :
       {static_cast<QPlainTextEdit*>(main_->Memo1), static_cast<QPlainTextEdit*>(main_->Memo2)}) {
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(memo->tabChangesFocus());
    QVERIFY(!memo->isReadOnly());
  }
  // No button may be default or auto-default; otherwise Enter in a pane or field could trigger a
  // button that does not have focus.
  for (auto* button : main_->findChildren<QPushButton*>()) {
    // findChildren also returns buttons of dialogs parented to the window, which have their own
    // top-level window; only the main window's own buttons are checked.
    if (button->window() != main_.get()) continue;  // the open-file dialog's own buttons
    QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
  }

  // Centred on the screen by its outer size; a screen lower than the window puts it at the top.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = main_->frameGeometry();
  // Worked case: on a screen 600 pixels high and a frame 666 high, (600 - 666) / 2 is -33 and
  // std::max gives 0, so the window sits at the screen's top edge.
  QCOMPARE(frame.x() - screen.x(), std::max(0, (screen.width() - frame.width()) / 2));
  QCOMPARE(frame.y() - screen.y(), std::max(0, (screen.height() - frame.height()) / 2));

  // Typing into the read-only field changes nothing.
  main_->Edit1->setFocus();
  // Key clicks reach a read-only QLineEdit but insert nothing, so the text must stay empty.
  QTest::keyClicks(main_->Edit1, "abc");
  QCOMPARE(main_->Edit1->text(), QString());
}

// Checks the Tab order forwards and backwards, and that Tab inside a pane leaves it.
void MainWindowTest::focusWalk() {
  const QStringList order = {"Edit1", "Edit2", "BitBtn5", "BitBtn6", "BitBtn7", "BitBtn8",
                             "Memo1", "Memo2", "BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"};
  // init() leaves focus on Edit1, so the walk starts at order[0].
  QCOMPARE(QApplication::focusWidget(), main_->Edit1);
  // Runs i from 1 to 12; i % 12 is 0 on the last step, so the twelfth Tab must wrap round to Edit1
  // again.
  for (qsizetype i = 1; i <= order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), order[i % order.size()]);
  }
  // From Edit1, Shift+Tab must go to BitBtn4 (order[11]) and then back down the list until it
  // reaches Edit1 at index 0.
  for (qsizetype i = order.size() - 1; i >= 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
  }
  // Tab leaves a pane instead of going into its text; Enter starts a new line there.
  main_->Memo1->setFocus();
  // Enter inserts a line break in a pane, and that break is read back as CR LF.
  QTest::keyClicks(main_->Memo1, "ab");
  QTest::keyClick(main_->Memo1, Qt::Key_Return);
  QTest::keyClick(main_->Memo1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), main_->Memo2);
  // Only "ab" and the line break are in the pane, which shows that Tab moved focus to Memo2
  // without typing a tab character.
  QCOMPARE(main_->Memo1->PaneReadText(), std::string("ab\r\n"));
}

// Each row sets the bytes of both panes, clicks one conversion button and lists the bytes both
// panes must hold afterwards, plus Window 1's text as the widget shows it.
void MainWindowTest::buttons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QByteArray>("window1");
  QTest::addColumn<QByteArray>("window2");
  QTest::addColumn<QByteArray>("expect1");
  QTest::addColumn<QByteArray>("expect2");
  QTest::addColumn<QString>("shown1");  // what Window 1 shows afterwards, as characters

  // clang-format off
  QTest::newRow("Привет to KOI8-R")   << "BitBtn4" << kPrivetWin << QByteArray()  << kPrivetWin << kPrivetKoi  << "Привет";
  QTest::newRow("Привет from KOI8-R") << "BitBtn3" << QByteArray() << kPrivetKoi  << kPrivetWin << kPrivetKoi  << "Привет";
  QTest::newRow("Привет to UTF-8")    << "BitBtn2" << kPrivetWin << QByteArray()  << kPrivetWin << kPrivetUtf8 << "Привет";
  QTest::newRow("Привет from UTF-8")  << "BitBtn1" << QByteArray("x") << kPrivetUtf8 << kPrivetWin << kPrivetUtf8 << "Привет";
  QTest::newRow("А to UTF-8")         << "BitBtn2" << QByteArray("\xC0") << QByteArray() << QByteArray("\xC0") << QByteArray("\xD0\x90") << "А";
  QTest::newRow("А from UTF-8")       << "BitBtn1" << QByteArray() << QByteArray("\xD0\x90") << QByteArray("\xC0") << QByteArray("\xD0\x90") << "А";
  QTest::newRow("Р from UTF-8 keeps its no-break trail byte") << "BitBtn1" << QByteArray() << QByteArray("\xD0\xA0") << QByteArray("\xD0") << QByteArray("\xD0\xA0") << "Р";
  // The bytes keep CR LF, while toPlainText shows plain LF, so the last column holds "ab\ncd\n".
  QTest::newRow("lines keep their ends") << "BitBtn4" << QByteArray("ab\r\ncd\r\n") << QByteArray() << QByteArray("ab\r\ncd\r\n") << QByteArray("ab\r\ncd\r\n") << "ab\ncd\n";
  // Converting an empty Window 2 must still replace Window 1, leaving it empty instead of keeping
  // "old".
  QTest::newRow("empty Window 2 empties Window 1") << "BitBtn1" << QByteArray("old") << QByteArray() << QByteArray() << QByteArray() << "";
  // clang-format on
}

// Loads the panes through PaneReplaceText, presses the button with a real mouse click and compares
// raw bytes in both panes, then the characters in Window 1.
void MainWindowTest::buttons() {
  QFETCH(QString, button);
  QFETCH(QByteArray, window1);
  QFETCH(QByteArray, window2);
  QFETCH(QByteArray, expect1);
  QFETCH(QByteArray, expect2);
  QFETCH(QString, shown1);

  main_->Memo1->PaneReplaceText(toBytes(window1));
  main_->Memo2->PaneReplaceText(toBytes(window2));
  QTest::mouseClick(buttonNamed(button), Qt::LeftButton);
  QCOMPARE(toBytes(main_->Memo1->PaneReadText()), expect1);
  QCOMPARE(toBytes(main_->Memo2->PaneReadText()), expect2);
  // Checks that the bytes in Window 1 are shown one character each, as the row's last column
  // spells them.
  QCOMPARE(main_->Memo1->toPlainText(), shown1);
}

// For each of the four pane buttons, a second press with unchanged input must leave both documents
// alone.
void MainWindowTest::sameButtonTwiceTouchesNothing() {
  for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"}) {
    // The panes are reset on every pass so that one button's result does not become the next
    // button's input.
    main_->Memo1->PaneReplaceText(toBytes(kPrivetWin + "\r\n"));
    main_->Memo2->PaneReplaceText(toBytes(kPrivetUtf8 + "\r\n"));
    QTest::mouseClick(buttonNamed(name), Qt::LeftButton);
    // The spies are attached only after the first click, so they record nothing but the second
    // press; contentsChange would fire even if identical text were written again.
    QSignalSpy changes1(main_->Memo1->document(), &QTextDocument::contentsChange);
    QSignalSpy changes2(main_->Memo2->document(), &QTextDocument::contentsChange);
    QTest::mouseClick(buttonNamed(name), Qt::LeftButton);
    QVERIFY2(changes1.isEmpty() && changes2.isEmpty(), name);
  }
}

// Lone CR, lone LF, CR LF, Enter and Shift+Enter all have to read back as CR LF.
void MainWindowTest::typedAndPastedLineBreaksReadAsCrLf() {
  main_->Memo1->setFocus();
  // insertPlainText bypasses the pane's byte interface, so this line tests how typed or pasted
  // characters are turned back into bytes.
  main_->Memo1->insertPlainText("a\rb\nc\r\nd");
  QTest::keyClick(main_->Memo1, Qt::Key_Return);
  QTest::keyClicks(main_->Memo1, "e");
  // Shift+Enter would insert a line separator inside a block in a plain QPlainTextEdit; the pane
  // must still read it as CR LF.
  QTest::keyClick(main_->Memo1, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(main_->Memo1, "f");
  QCOMPARE(main_->Memo1->PaneReadText(), std::string("a\r\nb\r\nc\r\nd\r\ne\r\nf"));
  // The CR LF pairs survive conversion to KOI8-R unchanged in Window 2.
  QTest::mouseClick(main_->BitBtn4, Qt::LeftButton);
  QCOMPARE(main_->Memo2->PaneReadText(), std::string("a\r\nb\r\nc\r\nd\r\ne\r\nf"));
}

// A decoding failure must leave Window 1 exactly as it was and name the place of the failure in
// its message.
void MainWindowTest::refusedUtf8KeepsWindow1AndSaysWhere() {
  main_->Memo1->PaneReplaceText(toBytes(kPrivetWin));
  main_->Memo2->PaneReplaceText("\xD0\x90\xD0\x90\xD0");
  QSignalSpy changes1(main_->Memo1->document(), &QTextDocument::contentsChange);
  // Armed before the click: a modal box runs its own event loop inside the click, so only
  // something set up earlier can record it and close it so the click returns.
  auto seen = closeNextBox();
  QTest::mouseClick(main_->BitBtn1, Qt::LeftButton);
  QVERIFY(seen->shown);
  QCOMPARE(seen->title, QStringLiteral("Kestrelon"));
  QCOMPARE(seen->icon, QMessageBox::NoIcon);
  QVERIFY2(seen->text.contains("UTF-8") && seen->text.contains(QStringLiteral("в строке 1, 5-й по счёту")),
           qPrintable(seen->text));
  QVERIFY(changes1.isEmpty());
  // No contentsChange and the same bytes: a refused command must not even rewrite Window 1 with
  // identical text.
  QCOMPARE(toBytes(main_->Memo1->PaneReadText()), kPrivetWin);
}

// A result too large for the target pane is refused through a critical box with a single OK
// button, and both panes keep their bytes.
void MainWindowTest::capacityRefusalReachesTheErrorBox() {
  main_->Memo1->PaneReplaceText(toBytes(kPrivetWin));
  main_->Memo2->PaneReplaceText("kept");
  // Capped at 8 bytes, while the 12-byte UTF-8 form of kPrivetWin's text would not fit, so BitBtn2
  // has to refuse.
  main_->Memo2->setPaneCapacity(8);
  // Escape closes the box this time, so the test also shows that the box accepts Escape.
  auto seen = closeNextBox(Qt::Key_Escape);
  QTest::mouseClick(main_->BitBtn2, Qt::LeftButton);
  QVERIFY(seen->shown);
  QCOMPARE(seen->title, QStringLiteral("Kestrelon"));
  QCOMPARE(seen->text, QStringLiteral("Text exceeds memo capacity."));
  QCOMPARE(seen->icon, QMessageBox::Critical);
  QCOMPARE(seen->buttons, QStringList{"OK"});
  QCOMPARE(toBytes(main_->Memo1->PaneReadText()), kPrivetWin);
  QCOMPARE(main_->Memo2->PaneReadText(), std::string("kept"));
}

// An exception thrown inside a handler becomes a critical box carrying its what() text, and the
// window keeps working afterwards.
void MainWindowTest::exceptionFromAHandlerReachesTheErrorBox() {
  int calls = 0;
  // The opener is captured by reference and counts calls; calls must be 1 afterwards, so the click
  // must not retry the opener after the exception.
  main_->setUrlOpener([&](const QUrl&) -> bool {
    ++calls;
    throw std::runtime_error("no browser!");
  });
  auto seen = closeNextBox();
  QTest::mouseClick(main_->Label6, Qt::LeftButton);
  QVERIFY(seen->shown);
  QCOMPARE(seen->text, QStringLiteral("no browser!"));
  QCOMPARE(seen->icon, QMessageBox::Critical);
  QCOMPARE(calls, 1);
  // The program goes on.
  main_->Memo1->PaneReplaceText(toBytes(kPrivetWin));
  // A later command converts normally, showing that the exception left no state that blocks the
  // handlers.
  QTest::mouseClick(main_->BitBtn4, Qt::LeftButton);
  QCOMPARE(toBytes(main_->Memo2->PaneReadText()), kPrivetKoi);
}

// Clicking the site label calls the URL opener once with TMain::siteUrl(); a false result, meaning
// nothing opened it, shows no message.
void MainWindowTest::siteLinkOpensTheSiteQuietly() {
  QList<QUrl> opened;
  main_->setUrlOpener([&](const QUrl& url) {
    opened << url;
    return false;  // no browser could open it
  });
  QTest::mouseClick(main_->Label6, Qt::LeftButton);
  QCOMPARE(opened, QList<QUrl>{TMain::siteUrl()});
  QVERIFY(TMain::siteUrl().isValid());
  // No modal widget and exactly one visible top-level window: failing to open the link must stay
  // silent.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  // No window of the program's shows but the main window (the open-file dialog exists, hidden).
  const QWidgetList windows = QApplication::topLevelWidgets();
  QCOMPARE(std::count_if(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); }), 1);
}

// Saves an image of the window, with both panes filled, to the artifacts folder given by the
// build.
void MainWindowTest::screenshot() {
  main_->Memo1->setPlainText(QStringLiteral("Привет, мир!\nСъешь же ещё этих мягких французских булок, да выпей чаю."));
  QTest::mouseClick(main_->BitBtn2, Qt::LeftButton);
  // mkpath succeeds when the folder already exists, so reruns do not fail here.
  QVERIFY(QDir().mkpath(KESTRELON_ARTIFACTS_DIR));
  const QString path = QStringLiteral(KESTRELON_ARTIFACTS_DIR "/main-window.png");
  QVERIFY(main_->grab().save(path));
}

// The embedded icon must be 32 by 32 and use at most 16 distinct pixel values.
void MainWindowTest::icon() {
  const QImage icon(QStringLiteral(":/icons/kestrelon.xpm"));
  QCOMPARE(icon.size(), QSize(32, 32));
  // QRgb values include alpha, so two pixels with the same colour but a different alpha count as
  // two.
  QSet<QRgb> colours;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
  }
  QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
}

// Enter, on either key, presses a focused button as a click would; the file buttons open their dialog or box.
void MainWindowTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("opens");  // "dialog", "box", or "" for a pane command
  QTest::newRow("BitBtn1") << "BitBtn1" << int(Qt::Key_Return) << "";
  QTest::newRow("BitBtn2") << "BitBtn2" << int(Qt::Key_Return) << "";
  // Qt reports the keypad's Enter as Key_Enter with KeypadModifier, unlike the main Return key;
  // the test sends both kinds.
  QTest::newRow("BitBtn3") << "BitBtn3" << int(Qt::Key_Enter) << "";
  QTest::newRow("BitBtn4") << "BitBtn4" << int(Qt::Key_Return) << "";
  QTest::newRow("BitBtn5") << "BitBtn5" << int(Qt::Key_Return) << "dialog";
  QTest::newRow("BitBtn6") << "BitBtn6" << int(Qt::Key_Enter) << "dialog";
  QTest::newRow("BitBtn7") << "BitBtn7" << int(Qt::Key_Return) << "box";
  QTest::newRow("BitBtn8") << "BitBtn8" << int(Qt::Key_Enter) << "box";
}

// Focuses the button, presses the row's key and expects exactly one clicked signal, plus the
// dialog or box the row names.
void MainWindowTest::enterPressesTheFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  QFETCH(QString, opens);
  QPushButton* b = buttonNamed(button);
  // Counting clicked proves that the key press went through QPushButton's click path, not a
  // separate key handler.
  QSignalSpy clicks(b, &QPushButton::clicked);
  bool dialogShown = false;
  std::shared_ptr<SeenBox> box;
  if (opens == "dialog") {
    // The file dialog runs modally inside keyClick, so a timer set up beforehand finds it after 50
    // ms and rejects it; if no file dialog is modal then, dialogShown stays false and the check
    // fails.
    QTimer::singleShot(50, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialogShown = true;
        dialog->reject();
      }
    });
  }
  if (opens == "box") box = closeNextBox();
  b->setFocus();
  // KeypadModifier is added only for Key_Enter, to match what a real keypad press produces.
  QTest::keyClick(b, static_cast<Qt::Key>(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
  QCOMPARE(clicks.size(), 1);
  if (opens == "dialog") QVERIFY(dialogShown);
  if (opens == "box") QVERIFY(box->shown);
}

// Copy is checked from both panes; cut is checked from Window 2 only.
void MainWindowTest::clipboardKeepsEveryByte_data() {
  QTest::addColumn<QString>("pane");
  QTest::addColumn<int>("copyKey");
  QTest::newRow("Window 1, Ctrl+C") << "Memo1" << int(Qt::Key_C);
  QTest::newRow("Window 2, Ctrl+C") << "Memo2" << int(Qt::Key_C);
  QTest::newRow("Window 2, Ctrl+X") << "Memo2" << int(Qt::Key_X);
}

// Every byte 0x01-0xFF leaves a pane through the platform's clipboard as its own character and pastes back as
// the same byte: alone, and all of them in one text.
void MainWindowTest::clipboardKeepsEveryByte() {
  QFETCH(QString, pane);
  QFETCH(int, copyKey);
  // The row's pane name is looked up as a TMemo, so both Memo1 and Memo2 are expected to be TMemo.
  TMemo* memo = main_->findChild<TMemo*>(pane);
  const auto roundTrip = [&](const std::string& bytes) {
    memo->PaneReplaceText(bytes);
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, static_cast<Qt::Key>(copyKey), Qt::ControlModifier);
    // After Ctrl+X the pane is already empty; after Ctrl+C, clearing here makes sure the paste
    // does not just add to the old text.
    memo->PaneClear();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    return memo->PaneReadText();
  };
  std::string all;
  // Byte 0 is left out, so the run covers 255 single bytes and then one string holding all of them
  // in order.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    all += one;
    // The failure message gives the byte as two hex digits, for example 10 becomes "byte 0x0a".
    QVERIFY2(roundTrip(one) == normalizeLineEnds(one), qPrintable(QString("byte 0x%1").arg(b, 2, 16, QChar('0'))));
  }
  QCOMPARE(roundTrip(all), normalizeLineEnds(all));
  // The clipboard holds the characters themselves: the no-break space stays one, lines end in LF.
  memo->PaneReplaceText(
      "a\xA0"
      "b\r\nc");
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  // The clipboard holds Unicode text: byte 0xA0 appears as U+00A0, and CR LF appears as one LF.
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\u00A0b\nc"));
}

// "Россия" to UTF-8, copied out of Window 2 and pasted back, still decodes: every capital Р has a no-break
// space as its second byte.
void MainWindowTest::copiedUtf8PastesBackAndDecodes() {
  // Six bytes, one character each in Window 1; after BitBtn2 and a copy and paste of Window 2,
  // BitBtn1 has to give back these same six bytes.
  const QByteArray russia("\xD0\xEE\xF1\xF1\xE8\xFF");
  main_->Memo1->PaneReplaceText(toBytes(russia));
  QTest::mouseClick(main_->BitBtn2, Qt::LeftButton);
  main_->Memo2->setFocus();
  QTest::keyClick(main_->Memo2, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(main_->Memo2, Qt::Key_C, Qt::ControlModifier);
  // Pasting over the selection replaces Window 2 with what the clipboard gave back, so decoding
  // works only if the copy kept every character.
  QTest::keyClick(main_->Memo2, Qt::Key_V, Qt::ControlModifier);
  main_->Memo1->PaneClear();
  QTest::mouseClick(main_->BitBtn1, Qt::LeftButton);
  // No modal box may be open, so decoding was not refused.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);  // no refusal
  QCOMPARE(toBytes(main_->Memo1->PaneReadText()), russia);
}

// Text placed as characters in Window 2 cannot be decoded as UTF-8; the refusal must say where,
// and the two forms of the message must depend on whether the text holds characters outside
// Windows-1251.
void MainWindowTest::foreignCharactersInWindow2AreNamed() {
  main_->Memo1->PaneReplaceText(toBytes(kPrivetWin));
  for (const bool foreign : {false, true}) {
    // setPlainText puts characters into the pane directly, not bytes, so the pane holds text that
    // no conversion produced.
    main_->Memo2->setPlainText(foreign ? QStringLiteral("Привет, κόσμε") : QStringLiteral("Привет"));
    auto seen = closeNextBox();
    QTest::mouseClick(main_->BitBtn1, Qt::LeftButton);
    QVERIFY(seen->shown);
    QVERIFY2(seen->text.contains(QStringLiteral("в строке 1, 1-й по счёту")), qPrintable(seen->text));
    // Only the text with Greek letters gets the sentence naming a character missing from
    // Windows-1251, with the first such character as its example.
    QCOMPARE(seen->text.contains(QStringLiteral("нет в Windows-1251 (например, «κ»)")), foreign);
    // The other form of the message appears only when every character fits Windows-1251, so each
    // pass expects exactly one of the two.
    QCOMPARE(seen->text.contains(QStringLiteral("«РџСЂРёРІРµС‚» для «Привет»")), !foreign);
    QCOMPARE(toBytes(main_->Memo1->PaneReadText()), kPrivetWin);
  }
}

// A command's replacement of a pane is one step of undo in that pane: Ctrl+Z brings back what it held, after
// taking back what was typed since; Ctrl+Shift+Z and Ctrl+Y go forward again.
void MainWindowTest::replacementIsOneUndoStep_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QByteArray>("source");
  QTest::addColumn<QByteArray>("before");
  // An empty source still counts as a replacement, so undo must bring back both lines of the typed
  // text.
  QTest::newRow("KOI8-R of an empty Window 2 empties Window 1")
      << "BitBtn3"
      << "Memo1" << QByteArray() << QByteArray("typed text\r\nsecond line");
  QTest::newRow("UTF-8 into Window 2") << "BitBtn2"
                                       << "Memo2" << kPrivetWin << QByteArray("x\xA0y");
  // With an empty pane before the command, undo must go back to empty.
  QTest::newRow("into an empty pane") << "BitBtn4"
                                      << "Memo2" << kPrivetWin << QByteArray();
}

// Follows one pane's undo history: before, after the command, after typing "!", and then back and
// forward with Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
void MainWindowTest::replacementIsOneUndoStep() {
  QFETCH(QString, button);
  QFETCH(QString, target);
  QFETCH(QByteArray, source);
  QFETCH(QByteArray, before);
  TMemo* to = main_->findChild<TMemo*>(target);
  // The source is whichever pane is not the target.
  TMemo* from = to == main_->Memo1 ? main_->Memo2 : main_->Memo1;
  to->PaneReplaceText(toBytes(before));
  from->PaneReplaceText(toBytes(source));
  QTest::mouseClick(buttonNamed(button), Qt::LeftButton);
  const QByteArray after = toBytes(to->PaneReadText());
  // Guards against a row whose command leaves the target unchanged, which would let every later
  // check pass without testing undo.
  QVERIFY(after != before);
  to->setFocus();
  // Typing is one undo step of its own, so the first Ctrl+Z removes only "!" and the second
  // removes the whole replacement.
  QTest::keyClicks(to, "!");
  QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(toBytes(to->PaneReadText()), after);
  QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(toBytes(to->PaneReadText()), before);
  // Undo works on the target alone; the source still holds its bytes after two undo steps.
  QCOMPARE(toBytes(from->PaneReadText()), source);  // the source pane is not touched
  // Both redo shortcuts are accepted: Ctrl+Shift+Z here, then Ctrl+Y after stepping back once
  // more.
  QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(toBytes(to->PaneReadText()), after);
  QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(to, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(toBytes(to->PaneReadText()), after);
  // Typing after an undo starts afresh: the replacement cannot be redone over it.
  QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
  // Typing after an undo drops the redo history, so the replacement cannot be reapplied over "?".
  QTest::keyClicks(to, "?");
  QVERIFY(!to->canRedoStep());
}

// The pane's own context menu offers Undo and Redo, with their enabled state taken from the pane's
// history when the menu is built.
void MainWindowTest::undoInTheContextMenu() {
  main_->Memo1->PaneReplaceText("old");
  main_->Memo2->PaneReplaceText(toBytes(kPrivetKoi));
  QTest::mouseClick(main_->BitBtn3, Qt::LeftButton);
  // createPaneMenu returns a menu the caller owns, so unique_ptr deletes it; (10, 10) is a point
  // inside the pane.
  const std::unique_ptr<QMenu> menu(main_->Memo1->createPaneMenu({10, 10}));
  // Actions are found by object name, so these names are part of the menu's interface.
  QAction* undo = menu->findChild<QAction*>(QStringLiteral("edit-undo"));
  QAction* redo = menu->findChild<QAction*>(QStringLiteral("edit-redo"));
  QVERIFY(undo && redo);
  QVERIFY(undo->isEnabled());
  QVERIFY(!redo->isEnabled());
  // Triggering the action performs the same undo step as Ctrl+Z, bringing back "old".
  undo->trigger();
  QCOMPARE(main_->Memo1->PaneReadText(), std::string("old"));
  // A menu built after the undo must offer Redo; the first menu's actions are not relied on to
  // update.
  const std::unique_ptr<QMenu> after(main_->Memo1->createPaneMenu({10, 10}));
  QVERIFY(after->findChild<QAction*>(QStringLiteral("edit-redo"))->isEnabled());
}

// The wait cursor shows while a command works on a large text, and is gone before any message.
void MainWindowTest::waitCursorOnLargeTexts_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("bytes");
  QTest::addColumn<bool>("wait");
  // Small input is expected to run without the wait cursor, so some size threshold lies between
  // 100 bytes and 1 MiB.
  QTest::newRow("a line") << "BitBtn2" << 100 << false;
  QTest::newRow("1 MiB to UTF-8") << "BitBtn2" << (1 << 20) << true;
  QTest::newRow("1 MiB to KOI8-R") << "BitBtn4" << (1 << 20) << true;
  QTest::newRow("1 MiB from KOI8-R") << "BitBtn3" << (1 << 20) << true;
}

// Builds a text of repeated lines, converts it and watches the cursor while the target pane
// changes, then checks that a refusal's box shows with no override cursor.
void MainWindowTest::waitCursorOnLargeTexts() {
  QFETCH(QString, button);
  QFETCH(int, bytes);
  QFETCH(bool, wait);
  // BitBtn3 reads Window 2 and writes Window 1; the other buttons in the rows go the other way.
  TMemo* source = button == "BitBtn3" ? main_->Memo2 : main_->Memo1;
  TMemo* target = source == main_->Memo1 ? main_->Memo2 : main_->Memo1;
  // Each line is 62 bytes plus CR LF, 64 in all: 100 bytes needs two lines (128 bytes) and 1 << 20
  // needs exactly 16384 lines.
  const std::string line = std::string(62, '\xE0') + "\r\n";
  std::string text;
  while (text.size() < static_cast<std::size_t>(bytes)) text += line;
  source->PaneReplaceText(text);
  bool sawWait = false;
  // The override cursor is sampled while textChanged fires on the target, which happens during the
  // command, before the cursor is restored.
  connect(target, &QPlainTextEdit::textChanged, this, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    sawWait = sawWait || (cursor && cursor->shape() == Qt::WaitCursor);
  });
  QTest::mouseClick(buttonNamed(button), Qt::LeftButton);
  QCOMPARE(sawWait, wait);
  // Whatever happens, the override cursor must be taken away by the time the click returns.
  QCOMPARE(QApplication::overrideCursor(), nullptr);

  // A refusal's message shows with the ordinary cursor.
  main_->Memo2->PaneReplaceText(text);
  auto seen = closeNextBox();
  QTest::mouseClick(main_->BitBtn1, Qt::LeftButton);
  QVERIFY(seen->shown);
  // The recorded box must have seen no override cursor, so the wait cursor has to be dropped
  // before the message is shown.
  QVERIFY(!seen->overrideCursor);
}

// A file dropped on a pane loads its bytes there, one character each, as one step of undo; on a name field it
// sets the field to its path. Anything but a single file is not taken.
void MainWindowTest::droppedFiles_data() {
  QTest::addColumn<QString>("target");
  // Names are relative to a temporary folder that holds a.txt, b.txt and the subfolder dir.
  QTest::addColumn<QStringList>("files");  // in a temporary folder; "dir" is a folder
  QTest::addColumn<bool>("taken");
  QTest::addColumn<QByteArray>("pane");  // what the pane holds afterwards
  QTest::addColumn<QString>("field");    // what the field holds afterwards, %d the folder
  // The file's lone LF is loaded as CR LF, while the other bytes stay one character each.
  QTest::newRow("a file on Window 1") << "Memo1" << QStringList{"a.txt"} << true << QByteArray("\xCF\xF0\r\nx\xA0")
                                      << "";
  QTest::newRow("a file on Window 2") << "Memo2" << QStringList{"a.txt"} << true << QByteArray("\xCF\xF0\r\nx\xA0")
                                      << "";
  // Two files are refused, so the pane keeps the "before" it was given.
  QTest::newRow("two files on a pane") << "Memo1" << QStringList{"a.txt", "b.txt"} << false << QByteArray("before")
                                       << "";
  QTest::newRow("a folder on a pane") << "Memo2" << QStringList{"dir"} << false << QByteArray("before") << "";
  // A field gets the dropped file's full path; %d stands for the temporary folder and is replaced
  // in droppedFiles().
  QTest::newRow("a file on the input field") << "Edit1" << QStringList{"a.txt"} << true << QByteArray() << "%d/a.txt";
  QTest::newRow("a file on the output field") << "Edit2" << QStringList{"a.txt"} << true << QByteArray() << "%d/a.txt";
  // A refused drop leaves the output field at its default name.
  QTest::newRow("two files on a field") << "Edit2" << QStringList{"a.txt", "b.txt"} << false << QByteArray()
                                        << "NewFile.txt";
}

// Sends drag-enter and drop events directly, checks whether the drag was accepted, then checks the
// pane's bytes or the field's text.
void MainWindowTest::droppedFiles() {
  QFETCH(QString, target);
  QFETCH(QStringList, files);
  QFETCH(bool, taken);
  QFETCH(QByteArray, pane);
  QFETCH(QString, field);
  // The temporary folder and everything in it are removed when dir goes out of scope at the end of
  // each row.
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir("dir"));
  for (const char* name : {"a.txt", "b.txt"}) {
    QFile file(dir.filePath(name));
    // Each file holds five bytes, with a lone LF that the pane has to read as CR LF.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\xCF\xF0\nx\xA0") == 5);
  }
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(dir.filePath(f));
  QMimeData mime;
  mime.setUrls(urls);
  QWidget* widget = main_->findChild<QWidget*>(target);
  auto* memo = qobject_cast<TMemo*>(widget);
  if (memo) memo->PaneReplaceText("before");
  // A QPlainTextEdit takes drag and drop events on its viewport, so pane drops are sent there.
  QWidget* receiver = memo ? memo->viewport() : widget;
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(receiver, &enter);
  // Accepting the drag-enter is how a widget says it will take the drop; refused rows expect it
  // ignored.
  QCOMPARE(enter.isAccepted(), taken);
  // The drop is sent even when the enter was refused, so the target itself must reject what it
  // does not take.
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(receiver, &drop);
  if (memo) {
    QCOMPARE(toBytes(memo->PaneReadText()), pane);
    if (taken) {
      // The loaded file is one undo step: a single undoStep restores "before".
      memo->undoStep();
      QCOMPARE(memo->PaneReadText(), std::string("before"));
    }
  } else {
    // The field text is compared with the folder path put in place of %d, or with the row's text
    // unchanged when it has no %d.
    QCOMPARE(qobject_cast<QLineEdit*>(widget)->text(), QString(field).replace("%d", dir.path()));
  }
}

// Asks each box's style where the caption and frame go and checks that the caption starts at the
// shared inset and that the frame's top edge passes through the caption.
void MainWindowTest::groupBoxCaptionsSitOnTheirFrameLine() {
  for (QGroupBox* box : {main_->GroupBox1, main_->GroupBox2}) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    // Both subcontrols are requested so that the style lays out the caption and the frame
    // together, as it does when painting.
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QRect frame = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
    QCOMPARE(caption.left(), TGroupBoxStyle::kCaptionInset);
    // Strict comparisons: the frame line must lie inside the caption's height, not on its top or
    // bottom edge.
    QVERIFY2(frame.top() > caption.top() && frame.top() < caption.bottom(),
             "the frame's top line runs through the caption");
  }
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
