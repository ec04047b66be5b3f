// SPDX-License-Identifier: MIT
#pragma once
// The files that records of this process hold open for reading, by device and inode, so that creating a
// file for writing can refuse to cut one of them whatever name it goes by. Safe to use from any thread.

#include <cstdint>

namespace textfile {

void NoteOpenForReading(std::uint64_t dev, std::uint64_t ino);
void ForgetOpenForReading(std::uint64_t dev, std::uint64_t ino);
bool IsOpenForReading(std::uint64_t dev, std::uint64_t ino);

}  // namespace textfile
