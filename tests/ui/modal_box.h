// SPDX-License-Identifier: MIT
#pragma once
// Reads and closes the message box that the code under test is about to show.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

struct SeenBox {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QStringList buttons;
  bool okIsDefault = false;
  bool okIsEscape = false;
  bool modal = false;
  bool wraps = false;
  bool overrideCursor = false;  // a cursor such as the wait cursor was still set over the application
  QRect frame;
  QRect okButton;        // in the box's coordinates
  int captionWidth = 0;  // the caption's width in the application's caption font, bold
};

// Polls for the active modal message box, records what it shows and closes it with `key`; a question before a
// file run is answered "as the run reads" on the way.
// Keep the result alive until the code under test has returned.
inline std::shared_ptr<SeenBox> closeNextBox(int key = Qt::Key_Return) {
  auto seen = std::make_shared<SeenBox>();
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, poll, [seen, poll, tries, key] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (++*tries > 2000) poll->deleteLater();
      return;
    }
    // The question before a run on input that looks like other text: the run goes on as asked, and the box
    // awaited is the one after it. Tests of the question answer it themselves.
    if (box->objectName() == QLatin1String("RunQuestion")) {
      if (auto* asIs = box->findChild<QPushButton*>(QStringLiteral("asIs"))) asIs->click();
      return;
    }
    poll->stop();
    poll->deleteLater();
    seen->shown = true;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->format = box->textFormat();
    seen->modal = box->isModal();
    seen->frame = box->frameGeometry();
    seen->overrideCursor = QApplication::overrideCursor() != nullptr;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text() == box->text()) seen->wraps = label->wordWrap();
    }
    for (QAbstractButton* b : box->buttons()) {
      seen->buttons << b->text();
      seen->okButton = QRect(b->mapTo(box, QPoint(0, 0)), b->size());
    }
    QFont captionFont = QApplication::font("QMdiSubWindowTitleBar");
    captionFont.setBold(true);
    seen->captionWidth = QFontMetrics(captionFont).horizontalAdvance(box->windowTitle());
    seen->okIsDefault = box->defaultButton() && box->defaultButton()->text() == "OK";
    seen->okIsEscape = box->escapeButton() && box->escapeButton()->text() == "OK";
    QTest::keyClick(box, static_cast<Qt::Key>(key));
  });
  poll->start();
  return seen;
}
