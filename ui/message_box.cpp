#include "ui/message_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include "ui/placement.h"

namespace {

// Room that a caption bar takes beside its caption: the window's icon and its buttons, with their spacing.
constexpr int kCaptionBarControls = 120;

// A message box centred on the screen and wide enough for its whole caption.
class TMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // The box sizes itself to its text and buttons whenever its layout changes; then it is widened again.
    if (event->type() == QEvent::LayoutRequest) widenForCaption();
    return handled;
  }

  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    widenForCaption();
    if (!event->spontaneous()) centreOnScreen(this);
  }

 private:
  void widenForCaption() {
    QFont captionFont = QApplication::font("QMdiSubWindowTitleBar");
    captionFont.setBold(true);
    const int wanted = QFontMetrics(captionFont).horizontalAdvance(windowTitle()) + kCaptionBarControls;
    if (width() < wanted) setFixedWidth(wanted);
  }
};

void runBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
  TMessageBox box(parent);
  box.setWindowTitle(QString::fromLatin1(kAppTitle));
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setCenterButtons(true);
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
