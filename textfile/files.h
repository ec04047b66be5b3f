#pragma once
// Questions and changes about named files, for the text-file layer's callers. Names are the platform's
// file-name bytes, used unchanged (not trimmed); a name holding a NUL byte names no file.

#include <string>
#include <string_view>

// True when the name denotes an existing entry that is not a directory, following symbolic links. The
// asterisk and question mark are ordinary characters. False for an empty name, a missing one, a directory.
//   FileIsPresent("/etc/hostname") == true;   FileIsPresent("/etc") == false
bool FileIsPresent(std::string_view name);

// True when the name denotes a file (under whatever name) that a record of this process holds open for
// reading, so that creating it for writing would be refused. Character devices never count.
bool FileIsOpenForReading(std::string_view name);

// Puts the file `from` in the place of `to` in one step (rename). Gives 0 or the errno of the failure.
int FileReplace(std::string_view from, std::string_view to);

// Removes the file. Gives 0 or the errno of the failure.
int FileRemove(std::string_view name);

// What a name denotes, following symbolic links.
enum class FileKind : unsigned char { kMissing, kRegular, kDirectory, kOther };
FileKind FileKindOf(std::string_view name);

// The name a write should go to so that a symbolic link stays a link: the link's final target when `name`
// is a symbolic link that resolves, where it points when it is a link to nothing yet, `name` itself otherwise.
std::string FileLinkTarget(std::string_view name);

// Gives `to` the permission bits of `from`. Gives 0 or the errno of the failure.
int FileCopyPermissions(std::string_view from, std::string_view to);
