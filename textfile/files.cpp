#include "textfile/files.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "textfile/open_files.h"

namespace {

// The name as a C string, or nothing when it cannot name a file.
std::optional<std::string> PathOf(std::string_view name) {
  if (name.empty() || std::memchr(name.data(), 0, name.size()) != nullptr) return std::nullopt;
  return std::string(name);
}

}  // namespace

bool FileIsPresent(std::string_view name) {
  const auto path = PathOf(name);
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileIsOpenForReading(std::string_view name) {
  const auto path = PathOf(name);
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && IsOpenForReading(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

int FileReplace(std::string_view from, std::string_view to) {
  const auto source = PathOf(from);
  const auto target = PathOf(to);
  if (!source || !target) return EINVAL;
  return ::rename(source->c_str(), target->c_str()) == 0 ? 0 : errno;
}

int FileRemove(std::string_view name) {
  const auto path = PathOf(name);
  if (!path) return EINVAL;
  return ::unlink(path->c_str()) == 0 ? 0 : errno;
}
