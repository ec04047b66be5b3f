#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

void runBox(QMessageBox::Icon icon, const QString& text, QWidget* parent) {
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromLatin1(kAppTitle));
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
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
