// SPDX-License-Identifier: MIT
#pragma once
// The file group's two dialogs: "Выберите входной файл" picks an existing file to read, "Выберите выходной файл"
// names a file to write and asks before an existing one is replaced. Both speak Russian whatever the locale, size
// their columns to what they show, and fit the screen.
//
// They list every file (no filter). Each starts with the name last confirmed in either of them (empty until one
// is), and a cancel leaves that name as it was. A confirmed pick also makes the chosen file's folder the current
// one, so that a name without a folder (such as "NewFile.txt") then lands beside the file picked.
//
// In the input dialog, Enter on the start of a name takes the first name the listing completes it to, as the list
// under the name box offers it; a name typed in full is taken as it stands.

#include <QFileDialog>

class TOpenDialog : public QFileDialog {
 public:
  enum class Kind { kInput, kOutput };
  explicit TOpenDialog(Kind kind = Kind::kInput, QWidget* parent = nullptr);

  // Runs the dialog modally, its name box showing `fileName`; true when the user confirmed a name, which is then
  // in `fileName` (with its folder). A cancel leaves `fileName` as it was.
  bool Execute(QString& fileName);

  // The completion that Enter takes for what the name box holds, or nothing when it is taken as it stands.
  QString completionForEnter() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool takeCompletion();
  Kind kind_;
};
