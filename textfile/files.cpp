#include "textfile/files.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

FileKind FileKindOf(std::string_view name) {
  const auto path = PathOf(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

std::string FileLinkTarget(std::string_view name) {
  const auto path = PathOf(name);
  struct stat st {};
  if (!path || ::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string(name);
  char* real = ::realpath(path->c_str(), nullptr);
  if (real == nullptr) {
    // A link to nothing yet: the output goes where it points, and the link stays a link.
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path->c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::string(name);
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path->rfind('/');
    if (target.front() != '/' && slash != std::string::npos) target.insert(0, *path, 0, slash + 1);
    return target;
  }
  std::string target(real);
  std::free(real);
  return target;
}

int FileCopyPermissions(std::string_view from, std::string_view to) {
  const auto source = PathOf(from);
  const auto target = PathOf(to);
  if (!source || !target) return EINVAL;
  struct stat st {};
  if (::stat(source->c_str(), &st) != 0) return errno;
  return ::chmod(target->c_str(), st.st_mode & 07777) == 0 ? 0 : errno;
}
