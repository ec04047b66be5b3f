// SPDX-License-Identifier: MIT
// A pane's own context-menu entries through the real widget: what the bytes look like, and the repair as one step
// of undo.

#include <QAction>
#include <QMenu>
#include <QTest>
#include <memory>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "modal_box.h"
#include "ui/memo.h"

class PaneMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void detectSaysWhatTheBytesLookLike();
  void repairIsOneStepOfUndo();
  void repairLeavesFineTextAlone();
};

namespace {

// Looks the action up by object name and gives null when it is missing or its caption differs, so
// a renamed entry fails the caller's check just as a missing one does.
QAction* entry(QMenu& menu, const char* name, const QString& text) {
  auto* action = menu.findChild<QAction*>(QString::fromLatin1(name));
  if (action != nullptr && action->text() != text) return nullptr;
  return action;
}

}  // namespace

void PaneMenuTest::detectSaysWhatTheBytesLookLike() {
  TMemo memo;
  // The pane gets a Russian sentence after both conversions, and the detection box must name
  // koi8-r.
  memo.PaneReplaceText(conv::Win_KoiConvert(conv::Utf8_NormConvert("Съешь же ещё этих мягких французских булок")));
  // The menu is owned by the unique_ptr here and is deleted at the end of the test.
  const std::unique_ptr<QMenu> menu(memo.createPaneMenu({1, 1}));
  QAction* detect = entry(*menu, "detect-encoding", QStringLiteral("Определить кодировку"));
  QVERIFY(detect != nullptr);
  const auto box = closeNextBox();
  detect->trigger();
  QVERIFY(box->shown);
  QVERIFY2(box->text.startsWith(QStringLiteral("Текст похож на koi8-r (русский)")), qPrintable(box->text));
}

void PaneMenuTest::repairIsOneStepOfUndo() {
  TMemo memo;
  const std::string damaged = "Привет, мир";  // UTF-8 bytes, shown as "РџСЂРёРІРµС‚, РјРёСЂ"
  memo.PaneReplaceText(damaged);
  const std::unique_ptr<QMenu> menu(memo.createPaneMenu({1, 1}));
  QAction* repair = entry(*menu, "repair-text", QStringLiteral("Исправить текст"));
  QVERIFY(repair != nullptr);
  const auto box = closeNextBox();
  repair->trigger();
  QVERIFY(box->shown);
  // After the repair the pane holds the normalised UTF-8 of the same words, both as bytes and as
  // shown text.
  QCOMPARE(box->text, QStringLiteral("Исправлено: utf-8 прочитан как windows-1251."));
  QCOMPARE(memo.PaneReadText(), conv::Utf8_NormConvert("Привет, мир"));
  QCOMPARE(memo.toPlainText(), QStringLiteral("Привет, мир"));
  QVERIFY(memo.canUndoStep());
  // A single undo step must bring back the damaged bytes exactly, so the repair has to be recorded
  // as one step.
  memo.undoStep();
  QCOMPARE(memo.PaneReadText(), damaged);
}

void PaneMenuTest::repairLeavesFineTextAlone() {
  TMemo memo;
  const std::string fine = conv::Utf8_NormConvert("Привет, мир");
  memo.PaneReplaceText(fine);
  // This is compared with the state before the repair rather than with false, since
  // PaneReplaceText may itself leave a step to undo.
  const bool couldUndo = memo.canUndoStep();
  const std::unique_ptr<QMenu> menu(memo.createPaneMenu({1, 1}));
  const auto box = closeNextBox();
  entry(*menu, "repair-text", QStringLiteral("Исправить текст"))->trigger();
  QCOMPARE(box->text, QStringLiteral("Текст не нуждается в исправлении."));
  QCOMPARE(memo.PaneReadText(), fine);
  QCOMPARE(memo.canUndoStep(), couldUndo);
}

QTEST_MAIN(PaneMenuTest)
#include "pane_menu_test.moc"
