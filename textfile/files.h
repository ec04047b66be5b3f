// SPDX-License-Identifier: MIT
#pragma once
// Questions about named files, for the text-file layer's callers. Names are the platform's file-name bytes, used
// unchanged (not trimmed); a name holding a NUL byte names no file.

#include <cstddef>
#include <string>
#include <string_view>

namespace textfile {

// True when the name denotes an existing entry that is not a directory, following symbolic links. The
// asterisk and question mark are ordinary characters. False for an empty name, a missing one, a directory.
//   FileIsPresent("/etc/hostname") == true;   FileIsPresent("/etc") == false
bool FileIsPresent(std::string_view name);

// True when the name denotes a file (under whatever name) that a record of this process holds open for
// reading, so that creating it for writing would be refused. Character devices never count.
bool FileIsOpenForReading(std::string_view name);

// The first `limit` bytes of a regular file (all of it when shorter), for a window that loads a dropped file. Only a
// regular file is read: anything else (a directory, a FIFO, a device) is refused without waiting, as kNotRegular.
// On kFailed, `error` holds the errno value of the open or read that failed.
struct FileHead {
  enum Status { kRead, kNotRegular, kFailed } status = kRead;
  std::string bytes;
  int error = 0;
};
FileHead ReadFileHead(std::string_view name, std::size_t limit);

}  // namespace textfile
