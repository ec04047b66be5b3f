// SPDX-License-Identifier: MIT
#include "ui/open_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

TOpenDialog::TOpenDialog(QWidget* parent) : QFileDialog(parent) {
  // Qt's own dialog on every platform, so that it behaves the same everywhere and tests can drive it.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::AnyFile);
  setAcceptMode(QFileDialog::AcceptOpen);
}

bool TOpenDialog::Execute() {
  if (file_name_.isEmpty()) {
    // selectFile ignores an empty name, and a name typed before an earlier cancel must not show again:
    // neither in the name box nor as the file it selected in the listing, which would fill the box anew.
    for (const char* name : {"listView", "treeView"}) {
      if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name))) view->clearSelection();
    }
    if (auto* box = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) box->clear();
  } else {
    selectFile(file_name_);
  }
  if (exec() != QDialog::Accepted) return false;
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty()) return false;
  file_name_ = chosen.front();
  QDir::setCurrent(QFileInfo(file_name_).absolutePath());
  return true;
}
