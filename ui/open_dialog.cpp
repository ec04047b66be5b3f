// SPDX-License-Identifier: MIT
#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ui/wording.h"

namespace {

// The width and height the dialog asks for, before it is fitted to the screen: room for a long name and its size,
// type and date side by side.
constexpr int kWidth = 760;
constexpr int kHeight = 460;

// The listing's size, type and date in Russian whatever the locale: Qt writes them in the system's locale (under
// LANG=C "3 bytes", "plain text document", "15 Dec 2026") and calls a folder "Folder" even in Russian.
class RussianListing : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3) {
      return QIdentityProxyModel::data(index, role);
    }
    const QFileInfo info = files->fileInfo(mapToSource(index));
    switch (index.column()) {
      case 1:
        return info.isDir() ? QString() : size(info.size());
      case 2:
        return type(info);
      default:
        return QLocale(QLocale::Russian, QLocale::Russia)
            .toString(info.lastModified(), QStringLiteral("dd.MM.yyyy HH:mm"));
    }
  }

 private:
  static QString size(qint64 bytes) {
    if (bytes < 1024) return QString::fromStdString(countOf(static_cast<std::uint64_t>(bytes), kBytes));
    static constexpr const char* kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double amount = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (amount >= 1024 && unit + 1 < std::size(kUnits)) {
      amount /= 1024;
      ++unit;
    }
    return QLocale(QLocale::Russian, QLocale::Russia).toString(amount, 'f', 1) + QChar(0x00A0) +
           QString::fromUtf8(kUnits[unit]);
  }

  static QString type(const QFileInfo& info) {
    if (info.isSymLink() && !info.exists()) return QStringLiteral("Ссылка в никуда");
    if (info.isDir()) return QStringLiteral("Папка");
    // The description of the file's MIME type where it has Russian words, else the file's ending.
    const QString comment = QMimeDatabase().mimeTypeForFile(info).comment();
    const bool russian =
        std::any_of(comment.begin(), comment.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
    if (russian) return comment;
    return info.suffix().isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + info.suffix().toUpper();
  }
};

QLineEdit* nameBox(const QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

bool isEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TOpenDialog::TOpenDialog(Kind kind, QWidget* parent) : QFileDialog(parent), kind_(kind) {
  // Qt's own dialog on every platform, so that it behaves the same everywhere and tests can drive it.
  setOption(QFileDialog::DontUseNativeDialog);
  if (kind == Kind::kInput) {
    setObjectName(QStringLiteral("OpenDialog1"));
    setWindowTitle(QStringLiteral("Выберите входной файл"));
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
  } else {
    setObjectName(QStringLiteral("SaveDialog1"));
    setWindowTitle(QStringLiteral("Выберите выходной файл"));
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);  // asks before an existing file is replaced
  }
  setViewMode(QFileDialog::Detail);
  setProxyModel(new RussianListing(this));
  if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    // The name takes what is left; size, type and date are as wide as what they show.
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  if (QLineEdit* box = nameBox(this)) {
    box->installEventFilter(this);
    if (QCompleter* completer = box->completer()) completer->popup()->installEventFilter(this);
  }
  resize(kWidth, kHeight);
}

void TOpenDialog::showEvent(QShowEvent* event) {
  // A screen smaller than the dialog at the present scale gets a dialog as large as it is, buttons on screen.
  if (const QScreen* screen = this->screen()) {
    const QRect room = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(std::min(width(), room.width() - frame.width()), std::min(height(), room.height() - frame.height()));
  }
  // The places on the left as wide as their names ("Компьютер" is cut short otherwise).
  auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
  auto* places = findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
  if (splitter && places && splitter->count() == 2) {
    const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                       places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places);
    QList<int> sizes = splitter->sizes();
    if (sizes[0] < wanted) {
      sizes[1] -= wanted - sizes[0];
      sizes[0] = wanted;
      splitter->setSizes(sizes);
    }
  }
  QFileDialog::showEvent(event);
}

QString TOpenDialog::completionForEnter() const {
  if (kind_ != Kind::kInput) return {};
  const QLineEdit* box = nameBox(this);
  if (!box || box->text().isEmpty()) return {};
  // A name that is there already, file or folder, is taken as typed.
  const QString typed = box->text();
  if (QFileInfo::exists(QDir(directory()).absoluteFilePath(typed))) return {};
  QCompleter* completer = box->completer();
  if (!completer || completer->completionCount() == 0) return {};
  const QAbstractItemView* popup = completer->popup();
  const int row = popup && popup->isVisible() && popup->currentIndex().isValid() ? popup->currentIndex().row() : 0;
  completer->setCurrentRow(row);
  return completer->currentCompletion();
}

bool TOpenDialog::takeCompletion() {
  const QString completion = completionForEnter();
  if (completion.isEmpty()) return false;
  QLineEdit* box = nameBox(this);
  if (QCompleter* completer = box->completer()) completer->popup()->hide();
  box->setText(completion);
  // A folder is opened, a file is taken, as Enter on a name typed in full would do.
  accept();
  return true;
}

bool TOpenDialog::eventFilter(QObject* watched, QEvent* event) {
  if (isEnter(event) && takeCompletion()) return true;
  return QFileDialog::eventFilter(watched, event);
}

bool TOpenDialog::Execute(QString& fileName) {
  if (fileName.isEmpty()) {
    // selectFile ignores an empty name, and a name typed before an earlier cancel must not show again:
    // neither in the name box nor as the file it selected in the listing, which would fill the box anew.
    for (const char* name : {"listView", "treeView"}) {
      if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name))) view->clearSelection();
    }
    if (QLineEdit* box = nameBox(this)) box->clear();
  } else {
    selectFile(fileName);
  }
  if (exec() != QDialog::Accepted) return false;
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName = chosen.front();
  QDir::setCurrent(QFileInfo(fileName).absolutePath());
  return true;
}
