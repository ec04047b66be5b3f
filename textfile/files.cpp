// SPDX-License-Identifier: MIT
#include "textfile/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "textfile/open_files.h"
#include "textfile/sys.h"

namespace textfile {

namespace {

// What the name denotes, following links; false when it names nothing.
bool StatName(std::string_view name, struct stat& st) {
  if (name.empty() || std::memchr(name.data(), 0, name.size()) != nullptr) return false;
  return SysStat(std::string(name).c_str(), &st) == 0;
}

}  // namespace

bool FileIsPresent(std::string_view name) {
  struct stat st {};
  return StatName(name, st) && !S_ISDIR(st.st_mode);
}

bool FileIsOpenForReading(std::string_view name) {
  struct stat st {};
  return StatName(name, st) && !S_ISCHR(st.st_mode) &&
         IsOpenForReading(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

FileHead ReadFileHead(std::string_view name, std::size_t limit) {
  FileHead head;
  if (name.empty() || std::memchr(name.data(), 0, name.size()) != nullptr) {
    head.status = FileHead::kFailed;
    head.error = ENOENT;
    return head;
  }
  // Looked at before it is opened: an open of a FIFO, however brief, is a reader to its writer, whose open then
  // returns and whose writes fail once this one has gone.
  const std::string path(name);
  struct stat st {};
  if (SysStat(path.c_str(), &st) < 0) {
    head.status = FileHead::kFailed;
    head.error = errno;
    return head;
  }
  if (!S_ISREG(st.st_mode)) {
    head.status = FileHead::kNotRegular;
    return head;
  }
  // Not blocking: a FIFO put in the file's place since would otherwise wait for a writer.
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || SysFstat(fd, &st) < 0) {
    head.status = FileHead::kFailed;
    head.error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    head.status = FileHead::kNotRegular;
  } else {
    head.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
      const ssize_t n = SysReadSome(fd, head.bytes.data() + got, limit - got);
      if (n < 0) {
        head.status = FileHead::kFailed;
        head.error = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    head.bytes.resize(got);
  }
  if (fd >= 0) SysClose(fd);
  return head;
}

}  // namespace textfile
