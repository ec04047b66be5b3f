// SPDX-License-Identifier: MIT
// --in-place as the disk sees it: the order of renames and syncs over a tree, and an input that changes while it
// is converted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/tool_fixture.h"
#include "tests/support/fake_sys.h"
#include "textfile/sys.h"

using textfile::PosixSys;
using textfile::SetSys;
using textfile::Sys;

namespace {

namespace fs = std::filesystem;

const std::string kWin = "\xCF\xF0\xE8\xE2\xE5\xF2\r\n";  // "Привет" in Windows-1251
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n";

// A Sys that passes every call to POSIX and writes down, in order, what the disk is asked to do with the files:
// "write P", "sync P" (a file's, by its path then), "rename P" (the name renamed from) and "sync folder F".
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
  static bool IsFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  }
  static ssize_t Write(int fd, const void* buf, std::size_t n) {
    current_->events_.push_back("write " + PathOf(fd));
    return PosixSys().write(fd, buf, n);
  }
  static int Fsync(int fd) {
    current_->events_.push_back((IsFolder(fd) ? "sync folder " : "sync ") + PathOf(fd));
    return PosixSys().fsync(fd);
  }
  static int RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
    current_->events_.push_back("rename " + PathOf(from_dir) + "/" + from);
    return PosixSys().renameat(from_dir, from, to_dir, to);
  }

  static inline RecordingSys* current_ = nullptr;
  Sys table_ = [] {
    Sys t = PosixSys();
    t.write = Write;
    t.fsync = Fsync;
    t.renameat = RenameAt;
    return t;
  }();
  const Sys* previous_;
  std::vector<std::string> events_;
};

class InPlace : public testsupport::ToolTest {};

// No file takes its old one's place before its text is on the disk: each file is written, synced after its last
// write, and only then renamed; each folder is synced once, after the last rename in it, and a folder where
// nothing was renamed not at all. Trees of one file, of a batch and more in one folder, and of nested folders.
TEST_F(InPlace, EachFileIsSyncedBeforeItsRenameAndEachFolderOnceAfterItsLast) {
  struct TreeCase {
    const char* name;
    std::vector<std::string> files;  // converted
    std::map<std::string, int> renames;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 130; ++i) many.push_back("tree/f" + std::to_string(1000 + i) + ".txt");
  const TreeCase kCases[] = {
      {"one file", {"tree/a.txt"}, {{"tree", 1}}},
      {"folders in folders, an empty one among them",
       {"tree/a.txt", "tree/b.txt", "tree/c.txt", "tree/sub/d.txt", "tree/sub/e.txt", "tree/sub/deeper/f.txt",
        "tree/y.txt"},
       {{"tree", 4}, {"tree/sub", 2}, {"tree/sub/deeper", 1}}},
      {"more files in one folder than a batch holds", many, {{"tree", 130}}},
  };
  for (const TreeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("tree"));
    fs::create_directories(path("tree/empty"));
    for (const std::string& name : c.files) {
      fs::create_directories(fs::path(path(name)).parent_path());
      write_file(name, kWin);
    }
    write_file("tree/z.txt", "nothing to convert\n");
    RecordingSys sys;
    ASSERT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", "-r", path("tree")}), 0) << stderr_;
    for (const std::string& name : c.files) EXPECT_EQ(read_file(name), kUtf8) << name;

    const std::vector<std::string>& events = sys.events();
    std::map<std::string, std::size_t> last_write, synced;  // by path: the event's index
    std::map<std::string, int> renames, folder_syncs;
    std::map<std::string, std::size_t> last_rename, folder_synced;  // by folder
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::string& e = events[i];
      if (e.starts_with("write ")) {
        last_write[e.substr(6)] = i;
      } else if (e.starts_with("sync folder ")) {
        ++folder_syncs[e.substr(12)];
        folder_synced[e.substr(12)] = i;
      } else if (e.starts_with("sync ")) {
        synced[e.substr(5)] = i;
      } else if (e.starts_with("rename ")) {
        const std::string from = e.substr(7), folder = fs::path(from).parent_path();
        SCOPED_TRACE(e);
        ASSERT_TRUE(last_write.contains(from)) << "renamed without being written";
        ASSERT_TRUE(synced.contains(from)) << "renamed before it was synced";
        EXPECT_LT(last_write[from], synced[from]) << "written after its sync";
        ++renames[folder];
        last_rename[folder] = i;
      }
    }
    std::map<std::string, int> expected;
    for (const auto& [folder, n] : c.renames) expected[fs::canonical(path(folder))] = n;
    EXPECT_EQ(renames, expected);
    for (auto& [folder, n] : expected) n = 1;
    EXPECT_EQ(folder_syncs, expected);
    for (const auto& [folder, at] : last_rename) EXPECT_LT(at, folder_synced[folder]) << folder;
    EXPECT_EQ(leftovers({"tree"}), std::vector<std::string>{});
    for (const auto& e : fs::recursive_directory_iterator(path("tree")))
      EXPECT_EQ(e.path().filename().string().find(".kestrelon-"), std::string::npos) << e.path();
  }
}

// A file whose commit fails in its batch keeps its old text and leaves no temporary file; the others are
// converted, and the failure is told in the file's place.
TEST_F(InPlace, AFileWhoseCommitFailsInItsBatchIsLeftAsItWas) {
  struct FailCase {
    const char* name;
    testsupport::Call call;
    int error;
    const char* told;
  };
  const FailCase kCases[] = {
      {"its sync", testsupport::Call::kSync, EIO, "cannot write "},
      {"its rename", testsupport::Call::kRename, EIO, "cannot put the output in place of "},
  };
  for (const FailCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("tree"));
    fs::create_directories(path("tree"));
    for (const char* name : {"tree/a.txt", "tree/b.txt", "tree/c.txt"}) write_file(name, kWin);
    testsupport::FakeSys sys;
    sys.Fail(c.call, 2, c.error);  // the second file's
    EXPECT_EQ(run({"-f", "cp1251", "-t", "utf-8", "--in-place", "-r", "-v", path("tree")}), 1);
    EXPECT_EQ(read_file("tree/a.txt"), kUtf8);
    EXPECT_EQ(read_file("tree/b.txt"), kWin);
    EXPECT_EQ(read_file("tree/c.txt"), kUtf8);
    const std::string told = quoted("tree/a.txt") + ": converted\nkestrelon-conv: " + c.told + quoted("tree/b.txt");
    EXPECT_NE(stderr_.find(told), std::string::npos) << stderr_;
    EXPECT_EQ(stderr_.find(quoted("tree/b.txt") + ": converted"), std::string::npos) << stderr_;
    EXPECT_NE(stderr_.find("2 files converted, 0 skipped, 1 failed"), std::string::npos) << stderr_;
    EXPECT_EQ(leftovers({"tree"}), std::vector<std::string>{});
    for (const auto& e : fs::recursive_directory_iterator(path("tree")))
      EXPECT_EQ(e.path().filename().string().find(".kestrelon-"), std::string::npos) << e.path();
  }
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
