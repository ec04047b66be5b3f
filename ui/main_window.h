// SPDX-License-Identifier: MIT
#pragma once
// The main window: the file group, the in-window conversion group, the banner and the site link.
// Every control is a public member named as its objectName; every handler runs through dispatch.

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "filerun/file_run.h"
#include "textfile/line_file.h"
#include "ui/banner_timer.h"
#include "ui/bit_btn.h"
#include "ui/file_commands.h"
#include "ui/link_label.h"
#include "ui/memo.h"
#include "ui/open_dialog.h"

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class TFileRunJob;
class TGroupBoxStyle;

class TMain : public QWidget {
  Q_OBJECT

 public:
  explicit TMain(QWidget* parent = nullptr);
  ~TMain() override;

  // The client area of the layout's size, and the box that scrolls it on a screen too small for it.
  QScrollArea* ScrollBox;
  QWidget* Client;
  // "Кодирование в файл"
  QGroupBox* GroupBox1;
  QLabel* Label3;
  QLabel* Label4;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  TBitBtn* BitBtn5;
  TBitBtn* BitBtn6;
  TBitBtn* BitBtn7;
  TBitBtn* BitBtn8;
  // "Кодирование в окне"
  QGroupBox* GroupBox2;
  QLabel* Label1;
  QLabel* Label2;
  TMemo* Memo1;
  TMemo* Memo2;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TBitBtn* BitBtn4;
  // The file picks' dialogs: the input's and the output's.
  TOpenDialog* OpenDialog1;
  TOpenDialog* SaveDialog1;
  // The banner and the site link.
  QGroupBox* GroupBox4;
  TTimer* Timer1;
  TTimer* Timer2;
  QLabel* Label5;
  TLinkLabel* Label6;

  void BitBtn1Click();
  void BitBtn2Click();
  static std::string Win_KoiConvert(std::string_view text);
  static std::string Koi_WinConvert(std::string_view text);
  void BitBtn4Click();
  void BitBtn3Click();
  void BitBtn5Click();
  void BitBtn6Click();
  void BitBtn7Click();
  void BitBtn8Click();
  void Timer1Timer();
  void Timer2Timer();
  void FormActivate();
  void Label6Click();

  // Opens the site link; QDesktopServices::openUrl unless a test puts something quieter in its place.
  using TUrlOpener = std::function<bool(const QUrl&)>;
  void setUrlOpener(TUrlOpener opener) { open_url_ = std::move(opener); }
  static QUrl siteUrl();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Closing the window during a file run cancels the run first; the window closes once it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildFileGroup();
  void buildPaneGroup();
  void buildBanner();
  void bindHandlers();
  void setFocusOrder();
  void setToolTips();
  // Sizes the window to show the whole client area, or as much of it as the screen has room for, with scroll
  // bars for the rest.
  void fitToScreen();
  void showInfo(std::string_view text);
  using TPaneCommand = void (*)(TTextPane&, TTextPane&, const TInfoSink&);
  void runPaneCommand(const TMemo* source, TPaneCommand command);
  void loadDroppedFile(TMemo* pane, const QString& path);
  void pickInto(TOpenDialog* dialog, QLineEdit* field);
  // Before a run whose input looks like other text than the run reads: asks whether to convert from what it
  // looks like (`fromPage`), as the run would, or not at all. False when the user chose not to run.
  bool askBeforeRun(filerun::FileRunMode mode, const QByteArray& input, const conv::CodePage*& fromPage);
  void runFile(filerun::FileRunMode mode);

  // The file runs' records, input and output: assigned afresh by every run, closed when it ends. A run uses them
  // on its worker thread; nothing else touches them.
  std::unique_ptr<commands::TRunFile> input_file_;
  std::unique_ptr<commands::TRunFile> output_file_;
  QString picked_name_;             // the last name confirmed in either dialog
  TFileRunJob* run_job_ = nullptr;  // the run going on, if any
  bool close_after_run_ = false;
  bool closed_ = false;  // closed and not shown again since
  TUrlOpener open_url_;
  TGroupBoxStyle* group_box_style_;
  bool shown_ = false;
  bool activated_ = false;
};
