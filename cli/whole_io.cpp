#include "cli/whole_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "textfile/files.h"

namespace cli {

bool read_full(int fd, char* buffer, std::size_t room, std::size_t& got) {
  got = 0;
  while (got < room) {
    const ssize_t n = ::read(fd, buffer + got, room - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

InputText::~InputText() {
  if (map_) munmap(map_, map_size_);
}

bool InputText::load(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    // Standard input may be a file that was read in part already: the input is what follows the current position.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at <= st.st_size) {
      if (st.st_size == at) return true;
      const auto file_size = static_cast<std::size_t>(st.st_size);
      void* map = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        madvise(map, file_size, MADV_SEQUENTIAL);
        map_ = map;
        map_size_ = file_size;
        data_ = static_cast<const char*>(map) + at;
        size_ = file_size - static_cast<std::size_t>(at);
        return true;
      }
    }
  }
  // Not mappable: read to the end.
  std::size_t used = 0;
  read_.resize(1 << 16);
  for (;;) {
    if (used == read_.size()) read_.resize(read_.size() * 2);
    const ssize_t got = ::read(fd, read_.data() + used, read_.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  read_.resize(used);
  data_ = read_.data();
  size_ = read_.size();
  return true;
}

namespace {

// The mode a new file gets: what open() would give with 0666 under the current umask.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

bool OutputSink::open_replacing(const std::string& path) {
  const FileKind kind = FileKindOf(path);
  if (kind == FileKind::kDirectory || kind == FileKind::kOther) {
    // A device or a pipe is no file to replace: it is written in place (a folder fails here, as it should).
    int fd;
    do fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    fd_ = fd;
    owned_ = true;
    return true;
  }
  // A symbolic link is followed, so that the file it points to is replaced and the link stays a link.
  path_ = FileLinkTarget(path);
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string temp = folder + "." + name + ".kestrelon-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The replaced file keeps its permissions; a new one gets the usual ones.
  struct stat st;
  const mode_t mode = stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_file_mode();
  if (fchmod(fd, mode) != 0) {
    const int saved = errno;
    close(fd);
    FileRemove(temp);
    errno = saved;
    return false;
  }
  fd_ = fd;
  owned_ = true;
  temp_path_ = temp;
  return true;
}

bool OutputSink::write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool OutputSink::commit() {
  if (!owned_) return fd_ >= 0;
  const int fd = fd_;
  fd_ = -1;
  owned_ = false;
  const bool closed = close(fd) == 0;
  if (temp_path_.empty()) return closed;  // written in place
  const int error = closed ? FileReplace(temp_path_, path_) : errno;
  if (error != 0) {
    FileRemove(temp_path_);
    temp_path_.clear();
    errno = error;
    return false;
  }
  temp_path_.clear();
  return true;
}

void OutputSink::discard() {
  if (!owned_) return;
  const int saved = errno;
  close(fd_);
  fd_ = -1;
  owned_ = false;
  if (!temp_path_.empty()) FileRemove(temp_path_);
  temp_path_.clear();
  errno = saved;
}

}  // namespace cli
