// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "conv/recode.h"
#include "textfile/files.h"
#include "textfile/sys.h"
#include "ui/detect_commands.h"
#include "ui/dispatch.h"
#include "ui/file_commands.h"
#include "ui/file_run_job.h"
#include "ui/group_box_style.h"
#include "ui/message_box.h"
#include "ui/placement.h"
#include "ui/run_progress.h"
#include "ui/system_reason.h"

using filerun::FileRunMode;
using filerun::FileRunOutcome;
using textfile::FileHead;
using textfile::ReadFileHead;

#ifndef KESTRELON_SITE_URL
#error "KESTRELON_SITE_URL must name the site that the link opens"
#endif

namespace {

constexpr int kClientWidth = 501;
constexpr int kClientHeight = 637;
constexpr int kBannerInterval = 5000;
constexpr int kFontStretch = 85;
constexpr int kNoLengthLimit = std::numeric_limits<int>::max();
// A pane command on a source of this many characters or more takes some ten milliseconds or more: long enough
// for the wait cursor.
constexpr int kWaitCursorCharacters = 256 * 1024;
// How much of a file's start the question before a run reads; the detector samples it.
constexpr std::size_t kQuestionSample = 256 * 1024;
const QColor kPurple(0x80, 0x00, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);

QFont sansFont(int pixels, bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  // DejaVu Sans runs about a sixth wider than the layout's captions were measured in; narrowed this
  // much, "Окно 1", "Сайт" and the button captions fit their controls with all their blanks.
  font.setStretch(kFontStretch);
  font.setBold(bold);
  return font;
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

template <class Widget, class... Args>
Widget* place(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

std::string_view viewOf(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// The wait cursor for as long as it lives.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// What `work` gives, worked out on a thread of its own while the window's thread goes on painting and serving its
// timers; the user's presses and keys meanwhile wait until it is done.
template <class Work>
auto offThread(Work work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  QEventLoop wait;
  std::thread worker([&] {
    textfile::SysLowerThreadPriority(kRunThreadNiceSteps);  // it gives way to the window's thread, as a run does
    try {
      result.emplace(work());
    } catch (...) {
      failure = std::current_exception();  // reported on the window's thread, as the handler's own error
    }
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// The name with the current folder before it when it has no folder of its own: where the file lands.
QString fullPath(const QString& name) {
  if (name.isEmpty() || QDir::isAbsolutePath(name)) return name;
  QString folder = QDir::currentPath();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + name;
}

// A file dropped on a file-name field sets the field to its path, as a pick would; other drops go on as usual.
class FileNameDrop : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* field = qobject_cast<QLineEdit*>(watched);
    const QEvent::Type type = event->type();
    if (!field || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    if (!carriesLocalFiles(drop->mimeData())) return false;
    const QString path = answerFileDrag(drop);
    if (type == QEvent::Drop && !path.isEmpty()) field->setText(path);
    return true;
  }
};

}  // namespace

TMain::TMain(QWidget* parent)
    : QWidget(parent),
      input_file_(std::make_unique<commands::TRunFile>()),
      output_file_(std::make_unique<commands::TRunFile>()),
      open_url_(&QDesktopServices::openUrl),
      group_box_style_(new TGroupBoxStyle) {
  group_box_style_->setParent(this);
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(QStringLiteral("Kestrelon Главное окно"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(sansFont(11));
  // The controls sit on a client area of the layout's size, in a box that scrolls it where the screen is
  // smaller than the window at the present scale (a large QT_SCALE_FACTOR on a small screen); elsewhere the
  // box shows it whole, without scroll bars.
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setFocusPolicy(Qt::NoFocus);  // the Tab walk goes from control to control, as without it
  ScrollBox->setBackgroundRole(QPalette::Window);
  Client = new QWidget;
  Client->setObjectName(QStringLiteral("Client"));
  Client->setFixedSize(kClientWidth, kClientHeight);
  ScrollBox->setWidget(Client);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ScrollBox);
  fitToScreen();

  // The file group comes first, as in the focus order; the banner and the site link last.
  buildFileGroup();
  buildPaneGroup();
  buildBanner();
  bindHandlers();
  setFocusOrder();
  setToolTips();
}

void TMain::setToolTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {Edit1, "Файл, который будет перекодирован; выберите его кнопкой «Взять» или перетащите сюда"},
      {Edit2, "Имя файла, в который будет записан результат"},
      {BitBtn5, "Выбрать входной файл"},
      {BitBtn6, "Выбрать выходной файл"},
      {BitBtn7, "Перекодировать входной файл из Windows-1251 в UTF-8 и записать в выходной"},
      {BitBtn8, "Перекодировать входной файл из UTF-8 в Windows-1251 и записать в выходной"},
      {Memo1, "Окно 1: обычный текст (Windows-1251); после перекодирования файла — прочитанные строки"},
      {Memo2, "Окно 2: закодированный текст; после перекодирования файла — записанные строки"},
      {BitBtn4, "Перекодировать текст окна 1 в KOI8-R и показать в окне 2"},
      {BitBtn3, "Перекодировать текст окна 2 из KOI8-R и показать в окне 1"},
      {BitBtn2, "Перекодировать текст окна 1 в UTF-8 и показать байты в окне 2"},
      {BitBtn1, "Перекодировать байты UTF-8 окна 2 в обычный текст и показать в окне 1"},
  };
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

TMain::~TMain() = default;

void TMain::buildFileGroup() {
  GroupBox1 = place<QGroupBox>(Client, "GroupBox1", {0, 400, 505, 217}, QStringLiteral("Кодирование в файл"));
  GroupBox1->setStyle(group_box_style_);
  Label3 = place<QLabel>(GroupBox1, "Label3", {151, 24, 154, 16}, QStringLiteral("Имя входного файла"));
  Label3->setFont(sansFont(13, true));
  Edit1 = place<QLineEdit>(GroupBox1, "Edit1", {24, 48, 385, 21});
  Edit1->setFont(sansFont(11));
  Edit1->setReadOnly(true);
  Edit1->setMaxLength(kNoLengthLimit);
  BitBtn5 = place<TBitBtn>(GroupBox1, "BitBtn5", {406, 48, 75, 25}, QStringLiteral("Взять"));
  Label4 = place<QLabel>(GroupBox1, "Label4", {149, 80, 164, 16}, QStringLiteral("Имя выходного файла"));
  Label4->setFont(sansFont(13, true));
  Edit2 = place<QLineEdit>(GroupBox1, "Edit2", {24, 120, 385, 21}, QStringLiteral("NewFile.txt"));
  Edit2->setFont(sansFont(11));
  Edit2->setMaxLength(kNoLengthLimit);
  BitBtn6 = place<TBitBtn>(GroupBox1, "BitBtn6", {406, 120, 75, 25}, QStringLiteral("Взять"));
  BitBtn7 = place<TBitBtn>(GroupBox1, "BitBtn7", {64, 160, 161, 25}, QStringLiteral("Закодировать в UTF8"));
  BitBtn8 = place<TBitBtn>(GroupBox1, "BitBtn8", {264, 160, 161, 25}, QStringLiteral("Раскодировать из UTF8"));
  OpenDialog1 = new TOpenDialog(TOpenDialog::Kind::kInput, this);
  SaveDialog1 = new TOpenDialog(TOpenDialog::Kind::kOutput, this);
}

void TMain::buildPaneGroup() {
  GroupBox2 = place<QGroupBox>(Client, "GroupBox2", {0, 72, 505, 329}, QStringLiteral("Кодирование в окне"));
  GroupBox2->setStyle(group_box_style_);
  Label2 = place<QLabel>(GroupBox2, "Label2", {109, 16, 35, 13}, QStringLiteral("Окно 1"));
  Label1 = place<QLabel>(GroupBox2, "Label1", {335, 16, 35, 13}, QStringLiteral("Окно 2"));
  Memo1 = place<TMemo>(GroupBox2, "Memo1", {24, 32, 225, 241});
  Memo2 = place<TMemo>(GroupBox2, "Memo2", {248, 32, 225, 241});
  BitBtn4 = place<TBitBtn>(GroupBox2, "BitBtn4", {64, 272, 145, 25}, QStringLiteral("   Норм.текст --> KOI8-R "));
  BitBtn3 = place<TBitBtn>(GroupBox2, "BitBtn3", {272, 272, 145, 25}, QStringLiteral("KOI8-R --> Норм.текст"));
  BitBtn2 = place<TBitBtn>(GroupBox2, "BitBtn2", {64, 296, 145, 25}, QStringLiteral("Норм.текст --> UTF8"));
  BitBtn1 = place<TBitBtn>(GroupBox2, "BitBtn1", {272, 296, 145, 25}, QStringLiteral("UTF8   --> Норм.текст"));
}

void TMain::buildBanner() {
  GroupBox4 = place<QGroupBox>(Client, "GroupBox4", {0, -1, 505, 74});
  GroupBox4->setStyle(group_box_style_);
  Label5 = place<QLabel>(GroupBox4, "Label5", {2, 15, 501, 57}, QStringLiteral("Кестрелон"));
  Label5->setFont(sansFont(19));
  Label5->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setTextColour(Label5, kPurple);
  Label6 = place<TLinkLabel>(Client, "Label6", {464, 624, 24, 13}, QStringLiteral("Сайт"));
  setTextColour(Label6, kBlue);

  Timer1 = new TTimer(this, kBannerInterval);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer2 = new TTimer(this, kBannerInterval);
  Timer2->setObjectName(QStringLiteral("Timer2"));
}

void TMain::bindHandlers() {
  const auto bind = [this](TBitBtn* button, void (TMain::*handler)()) {
    connectHandler(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  bind(BitBtn1, &TMain::BitBtn1Click);
  bind(BitBtn2, &TMain::BitBtn2Click);
  bind(BitBtn3, &TMain::BitBtn3Click);
  bind(BitBtn4, &TMain::BitBtn4Click);
  bind(BitBtn5, &TMain::BitBtn5Click);
  bind(BitBtn6, &TMain::BitBtn6Click);
  bind(BitBtn7, &TMain::BitBtn7Click);
  bind(BitBtn8, &TMain::BitBtn8Click);
  Timer1->setOnTimer([this] { dispatch([this] { Timer1Timer(); }); });
  Timer2->setOnTimer([this] { dispatch([this] { Timer2Timer(); }); });
  Label6->setOnClick([this] { dispatch([this] { Label6Click(); }); });
  for (TMemo* memo : {Memo1, Memo2}) {
    memo->setOnFileDrop([this, memo](const QString& path) { dispatch([&] { loadDroppedFile(memo, path); }); });
  }
  auto* fileNameDrop = new FileNameDrop(this);
  Edit1->installEventFilter(fileNameDrop);
  Edit2->installEventFilter(fileNameDrop);
}

void TMain::setFocusOrder() {
  QWidget* const order[] = {Edit1, Edit2, BitBtn5, BitBtn6, BitBtn7, BitBtn8,
                            Memo1, Memo2, BitBtn1, BitBtn2, BitBtn3, BitBtn4};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  Edit1->setFocus();
}

void TMain::showInfo(std::string_view text) {
  ShowInfoMessage(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), this);
}

void TMain::runPaneCommand(const TMemo* source, TPaneCommand command) {
  std::string message;
  {
    std::optional<WaitCursor> wait;
    if (source->document()->characterCount() >= kWaitCursorCharacters) wait.emplace();
    command(*Memo1, *Memo2, [&message](std::string_view text) { message = text; });
  }
  if (!message.empty()) showInfo(message);
}

void TMain::BitBtn1Click() { runPaneCommand(Memo2, &commands::BitBtn1Click); }

void TMain::BitBtn2Click() { runPaneCommand(Memo1, &commands::BitBtn2Click); }

std::string TMain::Win_KoiConvert(std::string_view text) { return conv::Win_KoiConvert(text); }

std::string TMain::Koi_WinConvert(std::string_view text) { return conv::Koi_WinConvert(text); }

void TMain::BitBtn4Click() { runPaneCommand(Memo1, &commands::BitBtn4Click); }

void TMain::BitBtn3Click() { runPaneCommand(Memo2, &commands::BitBtn3Click); }

void TMain::BitBtn5Click() { pickInto(OpenDialog1, Edit1); }

void TMain::BitBtn6Click() { pickInto(SaveDialog1, Edit2); }

void TMain::BitBtn7Click() { runFile(FileRunMode::kEncode); }

void TMain::BitBtn8Click() { runFile(FileRunMode::kDecode); }

void TMain::pickInto(TOpenDialog* dialog, QLineEdit* field) {
  // A cancel also sets the field: to the last name confirmed by either pick, or to nothing.
  dialog->Execute(picked_name_);
  field->setText(picked_name_);
}

void TMain::runFile(FileRunMode mode) {
  const std::string inputShown = Edit1->text().toStdString();
  const std::string outputShown = Edit2->text().toStdString();
  const QByteArray inputBytes = QFile::encodeName(Edit1->text());
  const QByteArray outputBytes = QFile::encodeName(Edit2->text());
  const commands::FileName input{viewOf(inputBytes), inputShown};
  const commands::FileName output{viewOf(outputBytes), outputShown};
  if (const auto refusal = commands::fileRunRefusal(input, output)) {
    showInfo(*refusal);
    return;
  }
  const conv::CodePage* fromPage = nullptr;
  if (!askBeforeRun(mode, inputBytes, fromPage)) return;
  // The messages name both files with their folders, as they stand at the start of the run.
  const std::string inputFull = fullPath(Edit1->text()).toStdString();
  const std::string outputFull = fullPath(Edit2->text()).toStdString();
  const QFileInfo outputBefore(Edit2->text());
  const bool outputExisted = outputBefore.exists() || outputBefore.isSymLink();
  // The run goes on a thread of its own while the window repaints and the progress dialog offers Cancel.
  const auto look = [](const TMemo* memo) {
    return TPaneLook{std::min(memo->paneCapacity(), commands::kRunPaneCapacity), memo->font()};
  };
  TFileRunJob job(*input_file_, *output_file_, input, output, mode, look(Memo1), look(Memo2), fromPage);
  auto progress = std::make_unique<TRunProgress>(this, job.control(), mode);
  QEventLoop wait;
  connect(progress.get(), &TRunProgress::cancelRequested, &job, &TFileRunJob::cancel);
  connect(&job, &TFileRunJob::finished, &wait, &QEventLoop::quit);
  run_job_ = &job;
  job.start();
  wait.exec();
  // The application ends every event loop when it quits: a run still going then stops as a cancelled one.
  job.settle();
  run_job_ = nullptr;
  progress.reset();
  job.rethrowFailure();
  if (close_after_run_) {
    // The window was closed during the run: the run was cancelled (or had just finished), nobody waits for
    // its panes or its message.
    close_after_run_ = false;
    close();
    return;
  }
  const FileRunOutcome& outcome = job.outcome();
  // A cancelled run leaves the panes as they were.
  if (!job.cancelled()) {
    Memo1->replaceContentPrepared(job.asRead(), job.takeDocument1());
    Memo2->replaceContentPrepared(job.written(), job.takeDocument2());
  }
  const std::string reason = outcome.error != 0 ? commands::systemReason(outcome.error) : std::string();
  showInfo(commands::fileRunMessage(mode, outcome, inputFull, outputFull, reason, job.shown(), outputExisted) +
           job.lookLine());
}

bool TMain::askBeforeRun(FileRunMode mode, const QByteArray& input, const conv::CodePage*& fromPage) {
  // A sample of a regular file's start; a pipe's bytes are the run's alone. Reading it and asking the detector
  // take a while on a slow disk or a busy machine (the first time also builds the detector's tables): it is done
  // on a thread of its own while the window goes on painting; what the user does meanwhile waits until it is done.
  const std::optional<commands::RunQuestion> question = offThread([name = input.toStdString(), mode] {
    const FileHead head = ReadFileHead(name, kQuestionSample);
    return head.status == FileHead::kRead ? commands::runQuestion(mode, head.bytes) : std::nullopt;
  });
  if (closed_) return false;  // the window was closed meanwhile
  if (!question) return true;
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kAppTitle), QString::fromStdString(question->text),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("RunQuestion"));
  QPushButton* from = nullptr;
  if (question->page) {
    from = box.addButton(QString::fromStdString("Преобразовать из " + question->name), QMessageBox::AcceptRole);
    from->setObjectName(QStringLiteral("convertFrom"));
  }
  QPushButton* asIs =
      box.addButton(mode == FileRunMode::kEncode ? QStringLiteral("Как Windows-1251") : QStringLiteral("Как UTF-8"),
                    QMessageBox::AcceptRole);
  asIs->setObjectName(QStringLiteral("asIs"));
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  box.setDefaultButton(from ? from : cancel);
  box.setEscapeButton(cancel);
  box.exec();
  if (from && box.clickedButton() == from) {
    fromPage = question->page;
    return true;
  }
  return box.clickedButton() == asIs;
}

void TMain::loadDroppedFile(TMemo* pane, const QString& path) {
  // One byte more than the pane takes is enough to refuse a longer file as a command's text would be refused,
  // without reading all of it.
  const FileHead head = ReadFileHead(QFile::encodeName(path).toStdString(), pane->paneCapacity() + 1);
  if (head.status == FileHead::kNotRegular) {
    showInfo(("Файл «" + path + "» — не обычный файл; в окно загружается только обычный файл.").toStdString());
    return;
  }
  if (head.status == FileHead::kFailed) {
    showInfo("Не удалось прочитать файл «" + path.toStdString() + "»: " + commands::systemReason(head.error) + ".");
    return;
  }
  std::optional<WaitCursor> wait;
  if (head.bytes.size() >= kWaitCursorCharacters) wait.emplace();
  pane->PaneReplaceText(head.bytes);
}

void TMain::Timer1Timer() {
  Label5->setText(QStringLiteral("Kestrelon"));
  Timer2->setEnabled(true);
  Timer1->setEnabled(false);
}

void TMain::Timer2Timer() {
  Label5->setText(QStringLiteral("Кестрелон"));
  Timer1->setEnabled(true);
  Timer2->setEnabled(false);
}

void TMain::FormActivate() { Timer1->setEnabled(true); }

void TMain::Label6Click() {
  // Whether a browser opens the site or not, the program has nothing to say about it.
  if (open_url_) open_url_(siteUrl());
}

QUrl TMain::siteUrl() { return QUrl(QString::fromUtf8(KESTRELON_SITE_URL)); }

bool TMain::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The window becomes the program's focused window once, when it is first shown; returning from another
  // application or from a message box gives the focus back to a window that already had it.
  if (event->type() == QEvent::WindowActivate && !activated_) {
    activated_ = true;
    dispatch([this] { FormActivate(); });
  }
  return handled;
}

void TMain::closeEvent(QCloseEvent* event) {
  if (run_job_) {
    run_job_->cancel();
    close_after_run_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  closed_ = event->isAccepted();
}

void TMain::fitToScreen() {
  QSize size(kClientWidth, kClientHeight);
  if (const QScreen* screen = this->screen()) {
    // The frame and caption bar are known once the window manager has framed the window; until then the
    // window's own size stands in for its outer size.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = screen->availableGeometry().size() - frame;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox);
    // A scroll bar in one direction takes room in the other.
    const bool tall = size.height() > room.height();
    const bool wide = size.width() + (tall ? bar : 0) > room.width();
    const bool tallToo = size.height() + (wide ? bar : 0) > room.height();
    size = QSize(std::min(size.width() + (tallToo ? bar : 0), room.width()),
                 std::min(size.height() + (wide ? bar : 0), room.height()));
  }
  setFixedSize(size);
}

void TMain::showEvent(QShowEvent* event) {
  closed_ = false;
  if (!shown_ && !event->spontaneous()) {
    shown_ = true;
    centreOnScreen(this, [this] { fitToScreen(); });
  }
  QWidget::showEvent(event);
}
