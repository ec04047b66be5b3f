// SPDX-License-Identifier: MIT
// The fault campaign with the real program against real files: a full device, a file system that fills midway,
// no permission, the longest names, one file under several names, the file-size limit, stop signals midway and a
// reader that goes away. Each mode must succeed exactly, or report the failure with the old output as it was
// and no temporary file left (a SIGKILL excepted, after which the temporary file is the only trace, under a
// name that says what it is). Cases that need root (mounting, another user) skip with a message without it.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "conv/recode.h"
#include "conv/utf8_bridge.h"
#include "tests/support/process.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kProgram = KESTRELON_CONV_PROGRAM;
const std::string kOld = "the old output";

bool Root() { return ::geteuid() == 0; }

// Each mode, the input it takes, and what it writes for that input.
struct Mode {
  const char* name;
  std::string input;
  std::string output;
};

std::vector<Mode> Modes(std::size_t size) {
  std::string text = testsupport::RussianText(size, 4);  // lines with nothing to trim, and CR LF ends
  text.resize(text.rfind("\r\n") + 2);
  const std::string utf8 = conv::Norm_Utf8Convert(text);
  const std::string koi = conv::Win_KoiConvert(text);
  return {
      {"win-koi", text, koi},    {"koi-win", koi, conv::Koi_WinConvert(koi)},
      {"norm-utf8", text, utf8}, {"utf8-norm", utf8, text},
      {"encode", text, utf8},    {"decode", utf8, text},
  };
}

// The names a run left in `folder` besides `expected`.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

TEST(RealFiles, AFullDeviceIsReportedInEveryMode) {
  TempDir dir;
  for (const Mode& m : Modes(20'000)) {
    SCOPED_TRACE(m.name);
    WriteBytes(dir / "in.txt", m.input);
    const ChildResult named = testsupport::Run({kProgram, m.name, dir / "in.txt", "/dev/full"});
    EXPECT_EQ(named.exit_code, 1);
    EXPECT_EQ(named.err, "kestrelon-conv: cannot write '/dev/full': No space left on device\n");
    if (std::string(m.name) == "encode" || std::string(m.name) == "decode") continue;
    const ChildResult piped = testsupport::Run({kProgram, m.name, dir / "in.txt"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.err, "kestrelon-conv: cannot write standard output: No space left on device\n");
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Mounts a file system of 64 KiB for the test's life.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& at) : at_(at) {
    fs::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST(RealFiles, AFileSystemThatFillsMidwayLeavesTheOldOutput) {
  if (!Root()) GTEST_SKIP() << "mounting a 64 KiB tmpfs needs root";
  TempDir dir;
  const SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused here";
  const std::string out = dir / "small/out.txt";
  for (const std::size_t size : {std::size_t{20'000}, std::size_t{150'000}}) {
    for (const Mode& m : Modes(size)) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(size) + " bytes");
      WriteBytes(dir / "in.txt", m.input);
      WriteBytes(out, kOld);
      const ChildResult r = testsupport::Run({kProgram, m.name, dir / "in.txt", out});
      if (m.output.size() + kOld.size() < 48 * 1024) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(ReadBytes(out) == m.output);
      } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("No space left on device; '" + out + "' was left as it was"), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(out), kOld);
      }
      EXPECT_EQ(Leftovers(dir / "small", {"out.txt"}), std::vector<std::string>{});
    }
  }
}

// Runs as the user nobody, whom the test gives the files it may touch.
ChildResult AsNobody(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::Run(argv);
}

TEST(RealFiles, PermissionsAreKeptAndNeverOverridden) {
  if (!Root()) GTEST_SKIP() << "running as another user needs root";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string text = testsupport::RussianText(5000, 8);
  WriteBytes(dir / "in.txt", text);
  ::chmod((dir / "in.txt").c_str(), 0644);
  WriteBytes(dir / "secret.txt", text);
  ::chmod((dir / "secret.txt").c_str(), 0600);
  struct Case {
    const char* name;
    const char* folder;  // made in the temporary folder
    mode_t folder_mode;
    uid_t folder_owner;
    mode_t file_mode;  // out.txt in that folder
    uid_t file_owner;
    bool written;     // the run may write it; else it is refused, untouched
    bool same_inode;  // written over in place, keeping the file and its owner
  };
  const Case cases[] = {
      {"a read-only file of one's own", "own", 0755, 65534, 0444, 65534, false, false},
      {"another user's file, not writable", "open", 0777, 0, 0644, 0, false, false},
      {"one's own file in one's folder", "mine", 0755, 65534, 0640, 65534, true, false},
      {"another user's writable file in a sticky folder", "sticky", 01777, 0, 0666, 0, true, true},
      {"a writable file in a folder that takes no new file", "closed", 0555, 0, 0666, 0, true, true},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"win-koi", "encode"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      const fs::path folder = dir.path() / c.folder;
      std::error_code ignored;
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
      fs::remove_all(folder, ignored);
      fs::create_directory(folder);
      const std::string out = (folder / "out.txt").string();
      WriteBytes(out, kOld);
      ASSERT_EQ(::chown(out.c_str(), c.file_owner, c.file_owner == 0 ? 0 : 65534), 0);
      ::chmod(out.c_str(), c.file_mode);
      ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, c.folder_owner == 0 ? 0 : 65534), 0);
      ::chmod(folder.c_str(), c.folder_mode);
      struct stat before {};
      ::stat(out.c_str(), &before);
      const ChildResult r = AsNobody({mode, dir / "in.txt", out});
      struct stat after {};
      ::stat(out.c_str(), &after);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (c.written) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(ReadBytes(out), kOld);
        EXPECT_EQ(after.st_ino == before.st_ino, c.same_inode);
      } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "kestrelon-conv: cannot create '" + out + "': Permission denied\n");
        EXPECT_EQ(ReadBytes(out), kOld);
      }
      EXPECT_EQ(Leftovers(folder, {"out.txt"}), std::vector<std::string>{});
    }
  }
  const ChildResult unreadable = AsNobody({"win-koi", dir / "secret.txt", dir / "x.txt"});
  EXPECT_EQ(unreadable.err, "kestrelon-conv: cannot open '" + (dir / "secret.txt") + "': Permission denied\n");
}

TEST(RealFiles, TheLongestNamesWork) {
  TempDir dir;
  std::string deep = dir / "deep";  // a path of 4090 bytes in all
  while (deep.size() < 4084) {
    const std::size_t n = std::min<std::size_t>(200, 4084 - deep.size() - 1);
    deep += '/';
    deep.append(n, 'd');
  }
  fs::create_directories(deep);
  const std::string text = testsupport::RussianText(3000);
  WriteBytes(dir / "in.txt", text);
  for (const std::string& out : {dir / std::string(255, 'n'), deep + "/x.txt"}) {
    for (const char* mode : {"win-koi", "encode"}) {
      SCOPED_TRACE(std::to_string(out.size()) + " bytes, " + mode);
      WriteBytes(out, kOld);
      const ChildResult r = testsupport::Run({kProgram, mode, dir / "in.txt", out});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(ReadBytes(out), kOld);
      EXPECT_EQ(Leftovers(fs::path(out).parent_path(), {fs::path(out).filename().string(), "in.txt", "deep"}),
                std::vector<std::string>{});
    }
  }
  const ChildResult too_long = testsupport::Run({kProgram, "win-koi", dir / "in.txt", dir / std::string(256, 'n')});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_NE(too_long.err.find("File name too long"), std::string::npos) << too_long.err;
}

// One file under several names: the line modes refuse to write the file they read; the whole-text modes may
// replace their own input, since they write beside it.
TEST(RealFiles, OneFileUnderSeveralNames) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  const std::string text = testsupport::RussianText(10'000);
  const std::string f = dir / "f.txt";
  struct Case {
    const char* name;
    std::string other;
    void (*make)(const TempDir&);
  };
  const Case cases[] = {
      {"a symbolic link", dir / "link.txt", [](const TempDir& d) { fs::create_symlink(d / "f.txt", d / "link.txt"); }},
      {"a hard link", dir / "hard.txt", [](const TempDir& d) { fs::create_hard_link(d / "f.txt", d / "hard.txt"); }},
      {"a name through . and ..", dir / "sub/./../f.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(f, text);
    std::error_code ignored;
    fs::remove(dir.path() / "link.txt", ignored);
    fs::remove(dir.path() / "hard.txt", ignored);
    if (c.make) c.make(dir);
    const ChildResult line = testsupport::Run({kProgram, "encode", f, c.other});
    EXPECT_EQ(line.exit_code, 1);
    EXPECT_NE(line.err.find("are the same file; it was left unchanged"), std::string::npos) << line.err;
    EXPECT_EQ(ReadBytes(f), text);
    const ChildResult whole = testsupport::Run({kProgram, "win-koi", f, c.other});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(ReadBytes(f), conv::Win_KoiConvert(text));
    EXPECT_EQ(Leftovers(dir.path(), {"f.txt", "link.txt", "hard.txt", "sub"}), std::vector<std::string>{});
  }
}

TEST(RealFiles, OneFileUnderABindMount) {
  if (!Root()) GTEST_SKIP() << "a bind mount needs root";
  TempDir dir;
  const std::string text = testsupport::RussianText(10'000);
  WriteBytes(dir / "f.txt", text);
  WriteBytes(dir / "b.txt", "");
  if (::mount((dir / "f.txt").c_str(), (dir / "b.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "a bind mount was refused here";
  const ChildResult line = testsupport::Run({kProgram, "decode", dir / "f.txt", dir / "b.txt"});
  EXPECT_EQ(line.exit_code, 1);
  EXPECT_NE(line.err.find("are the same file"), std::string::npos) << line.err;
  // A mount point cannot be renamed over: the complete text is copied over it in place.
  const ChildResult whole = testsupport::Run({kProgram, "win-koi", dir / "f.txt", dir / "b.txt"});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(ReadBytes(dir / "f.txt"), conv::Win_KoiConvert(text));
  ::umount2((dir / "b.txt").c_str(), MNT_DETACH);
  EXPECT_EQ(Leftovers(dir.path(), {"f.txt", "b.txt"}), std::vector<std::string>{});
}

TEST(RealFiles, TheFileSizeLimitIsReported) {
  TempDir dir;
  for (const Mode& m : Modes(200'000)) {
    SCOPED_TRACE(m.name);
    WriteBytes(dir / "in.txt", m.input);
    WriteBytes(dir / "out.txt", kOld);
    const ChildResult r =
        testsupport::Run({kProgram, m.name, dir / "in.txt", dir / "out.txt"}, {.file_size_limit = 64 * 1024});
    EXPECT_EQ(r.signal, 0) << "killed by the limit";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("File too large; '" + (dir / "out.txt") + "' was left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "out.txt"), kOld);
    EXPECT_EQ(Leftovers(dir.path(), {"in.txt", "out.txt"}), std::vector<std::string>{});
  }
}

// Starts a run whose input is a FIFO that the test feeds half the text, so that the run is midway, with its
// temporary file made, when the signal comes.
TEST(RealFiles, StopSignalsMidwayLeaveTheOldOutput) {
  ::signal(SIGPIPE, SIG_IGN);  // the FIFO's reader dies while the test holds its other end
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (const Mode& m : Modes(300'000)) {
      if (std::string(m.name) == "koi-win" || std::string(m.name) == "utf8-norm") continue;  // as win-koi, decode
      SCOPED_TRACE(std::string(m.name) + ", " + strsignal(signal));
      WriteBytes(dir / "out.txt", kOld);
      testsupport::Child child({kProgram, m.name, dir / "fifo", dir / "out.txt"});
      {
        std::ofstream feed(dir / "fifo", std::ios::binary);
        feed.write(m.input.data(), static_cast<std::streamsize>(m.input.size() / 2));
        feed.flush();
        // Wait until the run has its temporary file.
        for (int i = 0; i < 500 && Leftovers(dir.path(), {"fifo", "out.txt"}).empty(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.Signal(signal);
        const ChildResult r = child.Wait(std::chrono::seconds(10));
        EXPECT_EQ(r.signal, signal);
        EXPECT_FALSE(r.timed_out);
      }
      EXPECT_EQ(ReadBytes(dir / "out.txt"), kOld);
      const std::vector<std::string> left = Leftovers(dir.path(), {"fifo", "out.txt"});
      if (signal == SIGKILL) {
        // The only trace, and it says what it is.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(".out.txt.kestrelon-", 0), 0u) << left[0];
        fs::remove(dir.path() / left[0]);
      } else {
        EXPECT_EQ(left, std::vector<std::string>{});
      }
    }
  }
}

// A FIFO whose writer never comes: Ctrl+C ends the wait at once.
TEST(RealFiles, AStopSignalEndsTheWaitForAFifosPeer) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteBytes(dir / "in.txt", "text\r\n");
  const std::vector<std::vector<std::string>> runs = {
      {kProgram, "encode", dir / "fifo", dir / "out.txt"},
      {kProgram, "win-koi", dir / "fifo", dir / "out.txt"},
      {kProgram, "decode", dir / "in.txt", dir / "fifo"},
      {kProgram, "norm-utf8", dir / "in.txt", dir / "fifo"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run[1] + " " + run[2] + " " + run[3]);
    testsupport::Child child(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.Signal(SIGINT);
    const ChildResult r = child.Wait(std::chrono::seconds(10));
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
    EXPECT_EQ(Leftovers(dir.path(), {"fifo", "in.txt"}), std::vector<std::string>{});
  }
}

// A file that says it is empty but is not, read to its end whatever its size said.
TEST(RealFiles, AnInputIsReadToItsEndWhateverItsSizeSays) {
  const std::string version = ReadBytes("/proc/version");
  ASSERT_FALSE(version.empty());
  for (const char* mode : {"utf8-norm", "win-koi"}) {
    const ChildResult r = testsupport::Run({kProgram, mode, "/proc/version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(mode) == "win-koi" ? conv::Win_KoiConvert(version) : conv::Utf8_NormConvert(version));
  }
}

}  // namespace
