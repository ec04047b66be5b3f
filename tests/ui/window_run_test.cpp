// SPDX-License-Identifier: MIT
// The window's file runs on their worker thread: FIFOs whose other end comes late or never, Cancel in the
// progress dialog, a failure midway, closing the window during a run, and the files the window's large records
// write beside those of the 128-byte records.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "file_bytes.h"
#include "filerun/file_run.h"
#include "modal_box.h"
#include "tests/support/shared_inputs.h"
#include "textfile/sys.h"
#include "ui/main_window.h"
#include "ui/run_progress.h"

using filerun::FileRun;
using filerun::FileRunMode;
using textfile::CatchStopSignals;

using namespace std::string_view_literals;

namespace {

const QByteArray kPrivetWin = bytes("\xCF\xF0\xE8\xE2\xE5\xF2"sv);
const QByteArray kPrivetUtf8 = bytes("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"sv);
const QByteArray kOldOutput = "old output";
const QString kCancelled = QStringLiteral("Преобразование прервано. Выходной файл не изменён.");

// The lines under every run's message that name its files, in the folder `%d`.
QString bothNames(const QString& input, const QString& output) {
  return "\nВходной файл: «%d/" + input + "»\nВыходной файл: «%d/" + output + "»";
}

// What the progress dialog said when the test pressed its Cancel.
struct SeenProgress {
  bool shown = false;
  QString text;
  bool windowIgnoredKeys = false;  // keys typed into Window 1 meanwhile changed nothing
  bool saved = false;
};

// The window with the dialog over it, as a picture in `path`.
bool saveScreenshot(QWidget* dialog, const QString& path) {
  QWidget* window = dialog->parentWidget()->window();
  QPixmap shot = window->grab();
  QPainter painter(&shot);
  painter.drawPixmap(dialog->frameGeometry().topLeft() - window->geometry().topLeft(), dialog->grab());
  painter.end();
  return QDir().mkpath(QFileInfo(path).path()) && shot.save(path);
}

// Waits for the run's progress dialog and presses its Cancel, as a user would; with a `screenshot` path, saves
// the window with the dialog there first. With `awaited`, waits a while for the dialog to say that first (it
// follows the run every 100 ms, which on a busy machine may not yet have read what its writer sent).
std::shared_ptr<SeenProgress> cancelWhenShown(TMain* window, const QString& screenshot = {},
                                              const QString& awaited = {}) {
  auto seen = std::make_shared<SeenProgress>();
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [seen, poll, screenshot, awaited, window] {
    auto* progress = window->findChild<TRunProgress*>();
    if (!progress || !progress->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    if (!awaited.isEmpty())
      (void)QTest::qWaitFor([progress, &awaited] { return progress->text()->text() == awaited; }, 3000);
    if (!screenshot.isEmpty()) seen->saved = saveScreenshot(progress, screenshot);
    seen->shown = true;
    seen->text = progress->text()->text();
    const QString before = window->Memo1->toPlainText();
    QTest::keyClicks(window->Memo1, "typed during the run");
    seen->windowIgnoredKeys = window->Memo1->toPlainText() == before;
    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
  });
  poll->start();
  return seen;
}

// The other end of a FIFO, on a thread of its own: after `delay` it opens the FIFO, then writes `data` (a
// writer) or reads `read_limit` bytes at most (a reader), and closes it when `hold` lets it go.
class Peer {
 public:
  Peer(QString path, bool writer, std::chrono::milliseconds delay, QByteArray data = {},
       std::size_t read_limit = SIZE_MAX)
      : thread_([=, this] {
          std::this_thread::sleep_for(delay);
          const QByteArray name = QFile::encodeName(path);
          const int fd = ::open(name.constData(), writer ? O_WRONLY : O_RDONLY);
          if (fd < 0) return;
          if (writer) {
            (void)!::write(fd, data.constData(), static_cast<std::size_t>(data.size()));
          } else {
            char buffer[4096];
            std::size_t got = 0;
            ssize_t n = 0;
            while (got < read_limit && (n = ::read(fd, buffer, std::min(sizeof buffer, read_limit - got))) > 0) {
              received_.append(buffer, n);
              got += static_cast<std::size_t>(n);
            }
          }
          while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          ::close(fd);
        }) {}
  ~Peer() { finish(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Lets the peer close the FIFO, waits until it has, and gives what a reader received.
  QByteArray finish() {
    hold = false;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

  std::atomic<bool> hold{false};

 private:
  QByteArray received_;
  std::thread thread_;
};

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TMain> main_;
  std::unique_ptr<QTemporaryDir> dir_;

  QString path(const QString& name) const { return dir_->filePath(name); }

  // Names the files, clicks the run button and gives what the message box said; the box is closed from here.
  std::shared_ptr<SeenBox> run(const QString& input, const QString& output, bool decode = false) {
    main_->Edit1->setText(input);
    main_->Edit2->setText(output);
    auto box = closeNextBox();
    QTest::mouseClick(decode ? main_->BitBtn8 : main_->BitBtn7, Qt::LeftButton);
    return box;
  }

  QStringList filesLeft() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

 private slots:
  // As in the program: a reader that goes away is a failed write, not the end of the process.
  void initTestCase() { CatchStopSignals(); }
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(writeFile(path("in.txt"), kPrivetWin + "\r\n"));
    QVERIFY(writeFile(path("out.txt"), kOldOutput));
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    main_ = std::make_unique<TMain>();
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  }
  void cleanup() {
    main_.reset();
    dir_.reset();
  }

  void fifoPeers_data();
  void fifoPeers();
  void cancelMidwayLeavesTheOutputAndThePanes();
  void cancelBeforeTheOutputSaysItWasNotCreated();
  void closingTheWindowMidRunCancelsIt();
  void largeRecordsWriteWhatSmallRecordsWrite_data();
  void largeRecordsWriteWhatSmallRecordsWrite();
};

// A FIFO waits for its other end, as it does with `cat`; Cancel ends the wait.
void WindowRunTest::fifoPeers_data() {
  QTest::addColumn<bool>("fifoIsInput");
  QTest::addColumn<int>("peerDelayMs");  // -1: nobody comes, the test presses Cancel
  QTest::addColumn<int>("readerTakes");  // a reader closes the FIFO after this many bytes; -1: reads all
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("message");  // %d: the temporary folder
  QTest::addColumn<QByteArray>("outTxt");
  QTest::addColumn<QByteArray>("readerGot");
  QTest::addColumn<QString>("progress");  // what the dialog said when Cancel was pressed

  const QString encoded = QStringLiteral("Кодирование завершено!");
  const QByteArray line = kPrivetWin + "\r\n";
  QByteArray large;
  while (large.size() < 1024 * 1024) large += line;

  QTest::newRow("input: the writer comes late")
      << true << 300 << -1 << line << encoded + bothNames("fifo", "out.txt") << kPrivetUtf8 + "\r\n"
      << QByteArray() << QString();
  QTest::newRow("input: no writer, cancelled while waiting")
      << true << -1 << -1 << line << kCancelled + bothNames("fifo", "out.txt") << kOldOutput << QByteArray()
      << QStringLiteral("Кодирование в UTF8…\nПрочитано 0\u00A0байт");
  QTest::newRow("output: the reader comes late")
      << false << 300 << -1 << line << encoded + bothNames("in.txt", "fifo") << kOldOutput << kPrivetUtf8 + "\r\n"
      << QString();
  QTest::newRow("output: no reader, cancelled while waiting")
      << false << -1 << -1 << line << kCancelled + bothNames("in.txt", "fifo") << kOldOutput << QByteArray()
      << QStringLiteral("Кодирование в UTF8…\nПрочитано 0,0 МБ из 0,0 МБ (0 %)");
  QTest::newRow("output: the reader leaves midway")
      << false << 0 << 1 << large
      << "Ошибка записи в выходной файл: Канал закрыт с другого конца. Выходной файл записан не полностью." +
             bothNames("in.txt", "fifo")
      << kOldOutput << kPrivetUtf8.left(1) << QString();
}

void WindowRunTest::fifoPeers() {
  QFETCH(bool, fifoIsInput);
  QFETCH(int, peerDelayMs);
  QFETCH(int, readerTakes);
  QFETCH(QByteArray, input);
  QFETCH(QString, message);
  QFETCH(QByteArray, outTxt);
  QFETCH(QByteArray, readerGot);
  QFETCH(QString, progress);

  std::optional<Peer> peer;
  std::shared_ptr<SeenProgress> cancel;
  if (peerDelayMs < 0) {
    cancel = cancelWhenShown(main_.get());
  } else {
    peer.emplace(path("fifo"), fifoIsInput, std::chrono::milliseconds(peerDelayMs), input,
                 readerTakes < 0 ? SIZE_MAX : static_cast<std::size_t>(readerTakes));
  }
  if (!fifoIsInput) QVERIFY(writeFile(path("in.txt"), input));
  const auto box = fifoIsInput ? run(path("fifo"), path("out.txt")) : run(path("in.txt"), path("fifo"));
  QVERIFY(box->shown);
  QCOMPARE(box->text, QString(message).replace("%d", dir_->path()));
  if (cancel) {
    QVERIFY(cancel->shown);
    QVERIFY(cancel->windowIgnoredKeys);
    QCOMPARE(cancel->text, progress);
  }
  QCOMPARE(readFile(path("out.txt")), std::optional<QByteArray>(outTxt));
  if (peer && !fifoIsInput) QCOMPARE(peer->finish(), readerGot);
  QCOMPARE(filesLeft(), (QStringList{"fifo", "in.txt", "out.txt"}));
}

// A writer that sends three lines and then stays silent with the FIFO open: the run is midway when Cancel
// comes.
void WindowRunTest::cancelMidwayLeavesTheOutputAndThePanes() {
  const QByteArray lines = "one\r\ntwo\r\n" + kPrivetWin + "\r\n";
  Peer writer(path("fifo"), true, std::chrono::milliseconds(0), lines);
  writer.hold = true;
  main_->Memo1->PaneReplaceText("typed");
  const QString progress = QStringLiteral("Кодирование в UTF8…\nПрочитано 18\u00A0байт");
  const auto cancel =
      cancelWhenShown(main_.get(), QStringLiteral(KESTRELON_ARTIFACTS_DIR "/run-progress.png"), progress);
  const auto box = run(path("fifo"), path("out.txt"));
  QVERIFY(cancel->shown);
  QVERIFY(cancel->saved);
  QCOMPARE(cancel->text, progress);
  QCOMPARE(box->text, QString(kCancelled + bothNames("fifo", "out.txt")).replace("%d", dir_->path()));
  QCOMPARE(readFile(path("out.txt")), std::optional<QByteArray>(kOldOutput));
  QCOMPARE(filesLeft(), (QStringList{"fifo", "in.txt", "out.txt"}));
  // A cancelled run leaves the panes as they were.
  QCOMPARE(bytes(main_->Memo1->PaneReadText()), QByteArray("typed"));
  QCOMPARE(bytes(main_->Memo2->PaneReadText()), QByteArray());
}

// Cancelled while the input FIFO waits for its writer, the run never came to the output: where there was no file,
// there is none, and the message says it was not created.
void WindowRunTest::cancelBeforeTheOutputSaysItWasNotCreated() {
  const auto cancel = cancelWhenShown(main_.get());
  const auto box = run(path("fifo"), path("new.txt"));
  QVERIFY(cancel->shown);
  QCOMPARE(box->text, QString("Преобразование прервано. Выходной файл не создан." + bothNames("fifo", "new.txt"))
                          .replace("%d", dir_->path()));
  QCOMPARE(readFile(path("new.txt")), std::optional<QByteArray>());
  QCOMPARE(filesLeft(), (QStringList{"fifo", "in.txt", "out.txt"}));
}

void WindowRunTest::closingTheWindowMidRunCancelsIt() {
  Peer writer(path("fifo"), true, std::chrono::milliseconds(0), "one\r\n");
  writer.hold = true;
  bool closed = false;
  auto* poll = new QTimer;
  poll->setInterval(10);
  connect(poll, &QTimer::timeout, poll, [&] {
    auto* progress = main_->findChild<TRunProgress*>();
    if (!progress || !progress->isVisible()) return;
    poll->deleteLater();
    closed = main_->close();  // refused for now: the run ends first
  });
  poll->start();
  // A message box after the close would be answered here, and noted.
  bool boxShown = false;
  QTimer boxes;
  boxes.setInterval(10);
  connect(&boxes, &QTimer::timeout, &boxes, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxShown = true;
      box->accept();
    }
  });
  boxes.start();
  main_->Edit1->setText(path("fifo"));
  main_->Edit2->setText(path("out.txt"));
  QTest::mouseClick(main_->BitBtn7, Qt::LeftButton);
  QVERIFY(!closed);
  QVERIFY(!main_->isVisible());
  QVERIFY2(!boxShown, "no message after the window has closed");
  QCOMPARE(readFile(path("out.txt")), std::optional<QByteArray>(kOldOutput));
  QCOMPARE(filesLeft(), (QStringList{"fifo", "in.txt", "out.txt"}));
}

void WindowRunTest::largeRecordsWriteWhatSmallRecordsWrite_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<bool>("decode");
  for (const auto& shared : testsupport::SharedInputs()) {
    for (const bool decode : {false, true}) {
      QTest::newRow((std::string(shared.name) + (decode ? ", decode" : ", encode")).c_str())
          << bytes(shared.bytes) << decode;
    }
  }
}

void WindowRunTest::largeRecordsWriteWhatSmallRecordsWrite() {
  QFETCH(QByteArray, input);
  QFETCH(bool, decode);
  QVERIFY(writeFile(path("in.txt"), input));
  const std::string in = QFile::encodeName(path("in.txt")).toStdString();
  const std::string small = QFile::encodeName(path("small.txt")).toStdString();
  const FileRunMode mode = decode ? FileRunMode::kDecode : FileRunMode::kEncode;
  QVERIFY(FileRun<128>(in, small, {.mode = mode, .read_through = true}).done());
  QVERIFY(run(path("in.txt"), path("out.txt"), decode)->shown);
  QCOMPARE(readFile(path("out.txt")), readFile(path("small.txt")));
}

QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
