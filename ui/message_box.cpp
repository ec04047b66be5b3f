// SPDX-License-Identifier: MIT
#include "ui/message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include "ui/placement.h"

namespace {

// Room that a caption bar takes beside its caption: the window's icon and its buttons, with their spacing.
constexpr int kCaptionBarControls = 120;

// A message box centred on the screen.
class TMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text and buttons
    if (!event->spontaneous()) centreOnScreen(this);
  }
};

// The box sizes itself to its layout whenever that changes, so the room for the caption is asked of the row of
// buttons, which spans the whole box: one button, centred.
void layOutButtons(QMessageBox& box) {
  auto* buttons = box.findChild<QDialogButtonBox*>();
  if (!buttons) return;
  buttons->setCenterButtons(true);
  QFont captionFont = QApplication::font("QMdiSubWindowTitleBar");
  captionFont.setBold(true);
  const QMargins margins = box.layout() ? box.layout()->contentsMargins() : QMargins();
  buttons->setMinimumWidth(QFontMetrics(captionFont).horizontalAdvance(box.windowTitle()) + kCaptionBarControls -
                           margins.left() - margins.right());
}

void runBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
  TMessageBox box(parent);
  box.setWindowTitle(QString::fromLatin1(kAppTitle));
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  layOutButtons(box);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void ShowInfoMessage(const QString& text, QWidget* parent) { runBox(QMessageBox::NoIcon, text, parent); }

QString errorReportText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

void ReportUnhandledError(const QString& message) {
  runBox(QMessageBox::Critical, errorReportText(message), QApplication::activeWindow());
}

void ReportUnhandledError(const std::exception& error) { ReportUnhandledError(QString::fromUtf8(error.what())); }
