// SPDX-License-Identifier: MIT
#pragma once
// The open-file dialog of the file group: one dialog for both picks, remembering the last name confirmed.
//
// It lists every file (no filter) and takes any name, so that a new output file can be named in it. Its name
// box starts with FileName: empty until a name is confirmed, afterwards the last one. A cancel leaves
// FileName as it was. A confirmed pick also makes the chosen file's folder the current one, so that a name
// without a folder (such as "NewFile.txt") then lands beside the file picked.

#include <QFileDialog>

class TOpenDialog : public QFileDialog {
 public:
  explicit TOpenDialog(QWidget* parent = nullptr);

  // The last name confirmed (with its folder), or empty when none ever was.
  const QString& FileName() const { return file_name_; }

  // Runs the dialog modally; true when the user confirmed a name, which is then FileName.
  bool Execute();

 private:
  QString file_name_;
};
