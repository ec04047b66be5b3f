#include "textfile/files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "textfile/open_files.h"
#include "textfile/sys.h"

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
