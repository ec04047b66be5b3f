// SPDX-License-Identifier: MIT
#pragma once
// Bytes of files and strings as Qt holds them, for the window's tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

inline QByteArray bytes(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
inline QByteArray bytes(const std::string& s) { return bytes(std::string_view(s)); }

// The whole file, or nothing when it cannot be opened (it does not exist).
inline std::optional<QByteArray> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}
