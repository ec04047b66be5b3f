// SPDX-License-Identifier: MIT
#pragma once
// The program's two message boxes, both captioned with the application title.

#include <QString>
#include <exception>

class QWidget;

inline constexpr char kAppTitle[] = "Kestrelon";

// Shows `text` unchanged ("&" is an ordinary character) with one "OK" button that Enter and Esc both
// press, no icon, modal and centred; returns when the user has closed the box.
void ShowInfoMessage(const QString& text, QWidget* parent = nullptr);

// The text of the error report for `message`: a "." is added when the message is not empty and its last
// character comes after "." in the character table.
//   errorReportText("Text exceeds memo capacity") == "Text exceeds memo capacity."
QString errorReportText(const QString& message);

// Shows an error that escaped an event handler: error icon, one OK button; returns when it is closed.
void ReportUnhandledError(const QString& message);
void ReportUnhandledError(const std::exception& error);
