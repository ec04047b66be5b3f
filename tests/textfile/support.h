#pragma once
// Helpers for the text-file tests: a temporary folder, whole-file reads and writes, the read loop, and a
// Sys that passes calls to POSIX while counting them and failing the ones a test picks.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/line_file.h"
#include "textfile/sys.h"

namespace tftest {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrelon-tf-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / std::string(name)).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The read loop of the file commands: at-end test, read line, skip line. Stops after `limit` passes so that
// a fault shows as a failure rather than a hang.
inline std::vector<std::string> ReadAllLines(LineFileBase& file, std::size_t limit = 1'000'000) {
  std::vector<std::string> lines;
  while (!LineFileAtEnd(file) && lines.size() < limit) {
    lines.push_back(LineFileReadLine(file));
    LineFileSkipLine(file);
  }
  return lines;
}

// The same loop with read line and skip line taken in one call.
inline std::vector<std::string> TakeAllLines(LineFileBase& file, std::size_t limit = 1'000'000) {
  std::vector<std::string> lines;
  std::string spill;
  while (!LineFileAtEnd(file) && lines.size() < limit) lines.emplace_back(LineFileTakeLine(file, spill));
  return lines;
}

template <std::size_t Capacity>
std::vector<std::string> ReadFileLines(const std::string& path) {
  BasicLineFile<Capacity> file;
  LineFileAssign(file, path);
  LineFileOpenRead(file);
  EXPECT_EQ(file.mode(), lmRead) << path;
  auto lines = ReadAllLines(file);
  LineFileClose(file);
  return lines;
}

// Passes every call to POSIX, counting calls per operation, and fails the ones that match a rule.
enum class Call : int { kOpenRead, kCreate, kRead, kWrite, kClose, kKind, kTruncate, kCount };

struct FailRule {
  Call call;
  int first;      // 1-based number of the first call of that operation to fail
  int times;      // how many calls fail from there on (large for "from then on")
  int error;      // errno to report
};

class FakeSys {
 public:
  FakeSys() : previous_(SetSys(&table_)) { current_ = this; }
  ~FakeSys() {
    SetSys(previous_);
    current_ = nullptr;
  }
  FakeSys(const FakeSys&) = delete;
  FakeSys& operator=(const FakeSys&) = delete;

  void Fail(Call call, int first, int error, int times = 1) { rules_.push_back({call, first, times, error}); }
  int count(Call call) const { return counts_[static_cast<int>(call)]; }
  // Sizes handed to write, one entry per call.
  const std::vector<std::size_t>& writes() const { return writes_; }
  // Caps how many bytes one write call takes, to exercise short writes.
  void LimitWrites(std::size_t most) { write_limit_ = most; }

 private:
  // True when this call is to fail; sets errno.
  static bool Fails(Call call) {
    FakeSys& f = *current_;
    const int n = ++f.counts_[static_cast<int>(call)];
    for (const FailRule& r : f.rules_) {
      if (r.call == call && n >= r.first && n < r.first + r.times) {
        errno = r.error;
        return true;
      }
    }
    return false;
  }
  static int OpenRead(const char* path) { return Fails(Call::kOpenRead) ? -1 : PosixSys().open_read(path); }
  static int Create(const char* path, bool exclusive) {
    return Fails(Call::kCreate) ? -1 : PosixSys().create(path, exclusive);
  }
  static ssize_t Read(int fd, void* buf, std::size_t n) { return Fails(Call::kRead) ? -1 : PosixSys().read(fd, buf, n); }
  static ssize_t Write(int fd, const void* buf, std::size_t n) {
    current_->writes_.push_back(n);
    if (Fails(Call::kWrite)) return -1;
    return PosixSys().write(fd, buf, std::min(n, current_->write_limit_));
  }
  static int Close(int fd) {
    const bool fails = Fails(Call::kClose);
    PosixSys().close(fd);  // the descriptor is gone either way, as on Linux
    return fails ? -1 : 0;
  }
  static int Kind(int fd, struct stat* st) { return Fails(Call::kKind) ? -1 : PosixSys().kind(fd, st); }
  static int Truncate(int fd) { return Fails(Call::kTruncate) ? -1 : PosixSys().truncate(fd); }

  static inline FakeSys* current_ = nullptr;
  Sys table_{OpenRead, Create, Read, Write, Close, Kind, Truncate};
  const Sys* previous_;
  std::vector<FailRule> rules_;
  int counts_[static_cast<int>(Call::kCount)] = {};
  std::vector<std::size_t> writes_;
  std::size_t write_limit_ = static_cast<std::size_t>(-1);
};

}  // namespace tftest
