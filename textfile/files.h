#pragma once
// Questions about named files, for the text-file layer's callers. Names are the platform's file-name bytes, used
// unchanged (not trimmed); a name holding a NUL byte names no file.

#include <string_view>

// True when the name denotes an existing entry that is not a directory, following symbolic links. The
// asterisk and question mark are ordinary characters. False for an empty name, a missing one, a directory.
//   FileIsPresent("/etc/hostname") == true;   FileIsPresent("/etc") == false
bool FileIsPresent(std::string_view name);

// True when the name denotes a file (under whatever name) that a record of this process holds open for
// reading, so that creating it for writing would be refused. Character devices never count.
bool FileIsOpenForReading(std::string_view name);
