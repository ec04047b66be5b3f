// SPDX-License-Identifier: MIT
#pragma once
// The read loop of the file commands over a record (at-end test, read line, skip line), for the text-file tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "textfile/line_file.h"

namespace testsupport {

// Stops after `limit` passes so that a fault shows as a failure rather than a hang.
inline std::vector<std::string> ReadAllLines(textfile::LineFileBase& file, std::size_t limit = 1'000'000) {
  std::vector<std::string> lines;
  while (!textfile::LineFileAtEnd(file) && lines.size() < limit) {
    lines.push_back(textfile::LineFileReadLine(file));
    textfile::LineFileSkipLine(file);
  }
  return lines;
}

// The same loop with read line and skip line taken in one call.
inline std::vector<std::string> TakeAllLines(textfile::LineFileBase& file, std::size_t limit = 1'000'000) {
  std::vector<std::string> lines;
  std::string spill;
  while (!textfile::LineFileAtEnd(file) && lines.size() < limit)
    lines.emplace_back(textfile::LineFileTakeLine(file, spill));
  return lines;
}

// The same loop with each line taken in pieces of at most `most` bytes; `cut` adds up what Ctrl-Z cut off.
inline std::vector<std::string> TakeAllPieces(textfile::LineFileBase& file, std::size_t most,
                                              std::uint64_t* cut = nullptr, std::size_t limit = 1'000'000) {
  std::vector<std::string> lines;
  std::string spill;
  while (!textfile::LineFileAtEnd(file) && lines.size() < limit) {
    std::string line;
    for (std::size_t pieces = 0; pieces <= limit; ++pieces) {
      const textfile::LineFilePiece piece = textfile::LineFileTakePiece(file, spill, most);
      EXPECT_LE(piece.text.size(), most);
      line.append(piece.text);
      if (cut != nullptr) *cut += piece.cut;
      if (piece.ends_line) break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

template <std::size_t Capacity>
std::vector<std::string> ReadFileLines(const std::string& path) {
  textfile::BasicLineFile<Capacity> file;
  textfile::LineFileAssign(file, path);
  textfile::LineFileOpenRead(file);
  EXPECT_EQ(file.mode(), textfile::lmRead) << path;
  auto lines = ReadAllLines(file);
  textfile::LineFileClose(file);
  return lines;
}

}  // namespace testsupport
