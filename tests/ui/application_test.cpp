// SPDX-License-Identifier: MIT
// The application object's last net: an exception that escapes an event handler outside dispatch
// still reaches the error report box, and the program goes on.

#include "ui/application.h"

#include <QEvent>
#include <QTest>
#include <stdexcept>

#include "modal_box.h"

namespace {

class Thrower : public QObject {
 public:
  int events = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    ++events;
    throw std::runtime_error("Text exceeds memo capacity");
  }
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void escapedErrorReachesTheErrorBox() {
    Thrower thrower;
    auto seen = closeNextBox();
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
    QCOMPARE(thrower.events, 1);
    QVERIFY(seen->shown);
    QCOMPARE(seen->text, QStringLiteral("Text exceeds memo capacity."));
    QCOMPARE(seen->icon, QMessageBox::Critical);

    // Posted events take the same road, and the loop goes on serving the next one.
    seen = closeNextBox();
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_VERIFY(seen->shown);
    QCOMPARE(thrower.events, 2);
  }
};

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
