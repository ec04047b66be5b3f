// SPDX-License-Identifier: MIT
// --in-place as the disk sees it: the order of renames and syncs over a tree, and an input that changes while it
// is converted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/tool_fixture.h"
#include "textfile/sys.h"

using textfile::PosixSys;
using textfile::SetSys;
using textfile::Sys;

namespace {

namespace fs = std::filesystem;

const std::string kWin = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";  // "Привет" in Windows-1251
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";

// A Sys that passes every call to POSIX and writes down, in order, each rename (by the folder it renames in) and
// each sync (a folder's by its path, a file's as "file").
class RecordingSys {
 public:
  RecordingSys() : previous_(SetSys(&table_)) { current_ = this; }
  ~RecordingSys() {
    SetSys(previous_);
    current_ = nullptr;
  }
  RecordingSys(const RecordingSys&) = delete;
  RecordingSys& operator=(const RecordingSys&) = delete;

  const std::vector<std::string>& events() const { return events_; }

 private:
  static std::string PathOf(int fd) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "?";
  }
  static int Fsync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    current_->events_.push_back(S_ISDIR(st.st_mode) ? "sync " + PathOf(fd) : "sync file");
    return PosixSys().fsync(fd);
  }
  static int RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
    current_->events_.push_back("rename in " + PathOf(to_dir));
    return PosixSys().renameat(from_dir, from, to_dir, to);
  }

  static inline RecordingSys* current_ = nullptr;
  Sys table_ = [] {
    Sys t = PosixSys();
    t.fsync = Fsync;
    t.renameat = RenameAt;
    return t;
  }();
  const Sys* previous_;
  std::vector<std::string> events_;
};

class InPlace : public testsupport::ToolTest {};

// Each file is synced before its rename; each folder once, after the last rename in it, and a folder where nothing
// was renamed not at all.
TEST_F(InPlace, EachFolderIsSyncedOnceAfterItsLastRename) {
  fs::create_directories(path("tree/sub"));
  fs::create_directories(path("tree/empty"));
  for (const char* name : {"tree/a.txt", "tree/b.txt", "tree/c.txt", "tree/sub/d.txt", "tree/sub/e.txt"})
    write_file(name, kWin);
  write_file("tree/z.txt", "nothing to convert\n");
  RecordingSys sys;
  ASSERT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", "-r", path("tree")}), 0) << stderr_;
  EXPECT_EQ(read_file("tree/sub/e.txt"), kUtf8);

  const std::string tree = fs::canonical(path("tree")), sub = fs::canonical(path("tree/sub"));
  const std::vector<std::string>& events = sys.events();
  std::map<std::string, int> renames, syncs;
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(events[i]);
    const std::string& e = events[i];
    if (e.starts_with("rename in ")) {
      const std::string folder = e.substr(10);
      ++renames[folder];
      EXPECT_EQ(syncs[folder], 0) << "a rename after its folder's sync";
      EXPECT_TRUE(i > 0 && events[i - 1] == "sync file") << "a file renamed before it was synced";
    } else if (e.starts_with("sync /")) {
      ++syncs[e.substr(5)];
    }
  }
  EXPECT_EQ(renames, (std::map<std::string, int>{{sub, 2}, {tree, 3}}));
  EXPECT_EQ(syncs, (std::map<std::string, int>{{sub, 1}, {tree, 1}}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync file"), 5);
}

// A file that is cut short while it is read is no text of its own: told, and left as it now is.
TEST_F(InPlace, AnInputThatChangesSizeWhileReadIsTold) {
  static std::string victim;
  victim = path("shrinks.txt");
  write_file("shrinks.txt", std::string(300000, '\xE0'));
  Sys table = PosixSys();
  table.read = [](int fd, void* buf, std::size_t n) {
    const ssize_t got = PosixSys().read(fd, buf, n);
    static bool cut = false;
    if (!cut && got > 0) {
      cut = true;
      ::truncate(victim.c_str(), 1000);  // another program cuts the file after the first block
    }
    return got;
  };
  const Sys* previous = SetSys(&table);
  const int status = run({"-f", "cp1251", "-t", "utf-8", "--in-place", path("shrinks.txt")});
  SetSys(previous);
  EXPECT_EQ(status, 1);
  EXPECT_NE(stderr_.find("cannot convert " + quoted("shrinks.txt") + ": the input changed while it was read"),
            std::string::npos)
      << stderr_;
  EXPECT_EQ(read_file("shrinks.txt"), std::string(1000, '\xE0'));
  EXPECT_EQ(leftovers({"shrinks.txt"}), std::vector<std::string>{});
}

}  // namespace
