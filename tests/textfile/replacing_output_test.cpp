// SPDX-License-Identifier: MIT
// The replacing output on real files: what a commit leaves under the output's name (content, inode, mode,
// owner, links), the fallbacks that copy over a file in place, the refusals, what a failure leaves, and the
// outputs written in place.

#include "textfile/replacing_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_sys.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "textfile/line_file.h"

using namespace textfile;

namespace {

namespace fs = std::filesystem;
using testsupport::Call;
using testsupport::FakeSys;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kNew = "new text\r\n";

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

bool Root() { return ::geteuid() == 0; }

// Sets the umask while it lives, so that the mode of a new file is known.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

int WriteAndCommit(ReplacingOutput& out, const std::string& name, const OutputOptions& options = {}) {
  if (const int error = out.Open(name, options); error != 0) return error;
  if (const int error = out.Write(kNew); error != 0) return error;
  return out.Commit();
}

// Names that resolve to the file `real`, and what a commit through them must keep.
TEST(ReplacingOutput, ReplacesThroughEveryKindOfName) {
  const Umask umask(022);
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  // A path of 4090 bytes, whose temporary file's name beside it would pass the longest path.
  std::string deep = dir.path().string();
  while (deep.size() < 4084) {
    const std::size_t n = std::min<std::size_t>(200, 4084 - deep.size() - 1);
    deep += '/';
    deep.append(n, 'd');
  }
  fs::create_directories(deep);
  ASSERT_EQ(deep.size() + 6, 4090u);
  const std::string longest(255, 'n');
  struct Case {
    const char* name;
    std::string real;                 // the file that ends up holding the text
    std::string written;              // the name written to
    void (*arrange)(const TempDir&);  // made before the run, after `real` (when `old_mode`)
    mode_t old_mode;                  // 0: `real` does not exist before
    mode_t mode;                      // its mode afterwards
    bool same_inode;                  // written over in place rather than replaced
    ReplacingOutput::Way way;
  };
  const auto kReplace = ReplacingOutput::Way::kReplace;
  const auto kStaged = ReplacingOutput::Way::kStaged;
  const Case cases[] = {
      {"a new file gets the mode of any new file", dir / "new.txt", dir / "new.txt", nullptr, 0, 0644, false, kReplace},
      {"an existing file keeps its permission bits", dir / "a.txt", dir / "a.txt", nullptr, 0640, 0640, false,
       kReplace},
      {"an odd mode is kept too", dir / "b.txt", dir / "b.txt", nullptr, 0604, 0604, false, kReplace},
      {"a link stays a link", dir / "target.txt", dir / "link.txt",
       [](const TempDir& d) { fs::create_symlink(d / "target.txt", d / "link.txt"); }, 0600, 0600, false, kReplace},
      {"a relative link from another folder", dir / "target.txt", dir / "sub/link.txt",
       [](const TempDir& d) { fs::create_symlink("../target.txt", d / "sub/link.txt"); }, 0644, 0644, false, kReplace},
      {"a chain of links", dir / "target.txt", dir / "link2.txt",
       [](const TempDir& d) {
         fs::create_symlink(d / "target.txt", d / "link1.txt");
         fs::create_symlink("link1.txt", d / "link2.txt");
       },
       0644, 0644, false, kReplace},
      {"a link to nothing yet gets its file", dir / "made.txt", dir / "dangling.txt",
       [](const TempDir& d) { fs::create_symlink("made.txt", d / "dangling.txt"); }, 0, 0644, false, kReplace},
      {"a file with another hard link is written over in place", dir / "linked.txt", dir / "linked.txt",
       [](const TempDir& d) { fs::create_hard_link(d / "linked.txt", d / "other-name.txt"); }, 0644, 0644, true,
       kStaged},
      {"a name of 255 bytes", dir / longest, dir / longest, nullptr, 0644, 0644, false, kReplace},
      {"a path near the longest", deep + "/x.txt", deep + "/x.txt", nullptr, 0644, 0644, false, kReplace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    for (const char* n : {"target.txt", "link.txt", "sub/link.txt", "link1.txt", "link2.txt", "dangling.txt",
                          "made.txt", "other-name.txt"})
      fs::remove(dir.path() / n, ignored);
    ino_t old_inode = 0;
    if (c.old_mode != 0) {
      WriteBytes(c.real, "old, longer than the new text");
      ::chmod(c.real.c_str(), c.old_mode);
      old_inode = Stat(c.real).st_ino;
    }
    if (c.arrange) c.arrange(dir);
    ReplacingOutput out;
    ASSERT_EQ(out.Open(c.written, {}), 0);
    EXPECT_EQ(out.way(), c.way);
    ASSERT_EQ(out.Write(kNew), 0);
    ASSERT_EQ(out.Commit(), 0);
    EXPECT_EQ(ReadBytes(c.real), kNew);
    const struct stat after = Stat(c.real);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (c.old_mode != 0) {
      EXPECT_EQ(after.st_ino == old_inode, c.same_inode);
    }
    if (c.written != c.real) {
      EXPECT_TRUE(fs::is_symlink(c.written));
    }
    if (fs::exists(dir.path() / "other-name.txt")) {
      EXPECT_EQ(ReadBytes(dir / "other-name.txt"), kNew);
    }
    // No temporary file anywhere in the folders written to.
    for (const fs::path& folder : {dir.path(), dir.path() / "sub", fs::path(deep)})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".kestrelon-"), std::string::npos) << e.path();
  }
}

TEST(ReplacingOutput, KeepsTheOwnerAndGroup) {
  if (!Root()) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  WriteBytes(dir / "theirs.txt", "old");
  ASSERT_EQ(::chown((dir / "theirs.txt").c_str(), 65534, 65534), 0);
  ReplacingOutput out;
  ASSERT_EQ(WriteAndCommit(out, dir / "theirs.txt"), 0);
  const struct stat st = Stat(dir / "theirs.txt");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadBytes(dir / "theirs.txt"), kNew);
}

// Where a rename would lose something or is refused, the text is completed first and then copied over the file in
// place: same inode, same mode, the new text.
TEST(ReplacingOutput, CopiesOverInPlaceWhereARenameCannotServe) {
  TempDir dir;
  struct Case {
    const char* name;
    Call call;
    int error;
  };
  const Case cases[] = {
      {"the folder takes no new file", Call::kCreate, EACCES},
      {"the owner cannot be given", Call::kChown, EPERM},
      {"the mode cannot be given", Call::kChmod, EPERM},
      {"the rename is refused in a sticky folder", Call::kRename, EPERM},
      {"the output is a mount point", Call::kRename, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a file of another user needs a new owner, and only root can make one.
    if (c.call == Call::kChown && !Root()) continue;
    WriteBytes(dir / "out.txt", "old, longer than the new text");
    ::chmod((dir / "out.txt").c_str(), 0640);
    if (c.call == Call::kChown) {
      ASSERT_EQ(::chown((dir / "out.txt").c_str(), 65534, 65534), 0);
    }
    const ino_t inode = Stat(dir / "out.txt").st_ino;
    FakeSys sys;
    sys.Fail(c.call, 1, c.error);  // the first create is the temporary file beside the output
    ReplacingOutput out;
    ASSERT_EQ(WriteAndCommit(out, dir / "out.txt"), 0);
    EXPECT_TRUE(sys.fired());
    EXPECT_EQ(ReadBytes(dir / "out.txt"), kNew);
    EXPECT_EQ(Stat(dir / "out.txt").st_ino, inode);
    EXPECT_EQ(Stat(dir / "out.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Leftovers({"out.txt"}), std::vector<std::string>{});
  }
}

// A copy over a file (here one with a second name) ends with the old text whole or the new one whole, or, where a
// write fails halfway, says that the file was left partly written and where its old text is kept.
TEST(ReplacingOutput, ACopyOverLeavesTheOldTextOrTheNew) {
  TempDir dir;
  fs::create_directory(dir.path() / "tmp");
  const std::string old_text = "the old text, longer than the new one";
  struct Case {
    const char* name;
    Call call;
    int first;
    int error;
    bool cannot_reserve;  // the file system cannot take the room first
    OutputFate fate;
    const char* content;      // "old", "new", or "" for part new, part old
    const char* copy_folder;  // where the old text waits after the failure: "", ".", "tmp"
  };
  const Case cases[] = {
      {"the disk is full before a byte is written", Call::kAllocate, 1, ENOSPC, false, OutputFate::kKept, "old", ""},
      {"the room is reserved, the copy succeeds", Call::kCount, 0, 0, false, OutputFate::kKept, "new", ""},
      {"no room can be reserved, the copy succeeds", Call::kCount, 0, 0, true, OutputFate::kKept, "new", ""},
      {"a write fails before its first byte", Call::kCopy, 1, EIO, false, OutputFate::kKept, "old", ""},
      {"a write fails halfway after the room was reserved", Call::kCopy, 2, EIO, false, OutputFate::kPartlyWritten, "",
       ""},
      {"a write fails halfway, the old text was copied beside", Call::kCopy, 3, EIO, true, OutputFate::kPartlyWritten,
       "", "."},
      {"a write fails halfway, the old text was copied into TMPDIR", Call::kCopy, 3, EIO, true,
       OutputFate::kPartlyWritten, "", "tmp"},
      {"the old text cannot be copied anywhere", Call::kCreate, 3, EACCES, true, OutputFate::kKept, "old", ""},
      {"the cut to the new length fails", Call::kTruncate, 1, EIO, false, OutputFate::kPartlyWritten, "", ""},
      {"the sync after the whole new text fails", Call::kSync, 1, EIO, false, OutputFate::kWrittenInPlace, "new", ""},
  };
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(dir.path() / "out.txt", ignored);
    fs::remove(dir.path() / "other.txt", ignored);
    WriteBytes(dir / "out.txt", old_text);
    fs::create_hard_link(dir.path() / "out.txt", dir.path() / "other.txt");
    FakeSys sys;
    if (c.cannot_reserve) sys.Fail(Call::kAllocate, 1, EOPNOTSUPP);
    // Creates: the file itself opened for writing, the text's temporary, the old text's copy beside the file,
    // then in TMPDIR.
    if (std::string_view(c.copy_folder) == "tmp") sys.Fail(Call::kCreate, 3, EACCES);
    // A copy that fails halfway: its first call moves half of the text.
    if (c.call == Call::kCopy) sys.Cut(Call::kCopy, c.first - 1, testsupport::Effect::kShort);
    if (c.call != Call::kCount) sys.Fail(c.call, c.first, c.error, c.call == Call::kCreate ? 2 : 1);
    ReplacingOutput out;
    const int error = WriteAndCommit(out, dir / "out.txt");
    EXPECT_EQ(error, c.call == Call::kCount ? 0 : c.error);
    if (error != 0) {
      EXPECT_EQ(out.fate(), c.fate);
    }
    const std::string now = ReadBytes(dir / "other.txt");  // the same file
    if (std::string_view(c.content) == "old") {
      EXPECT_EQ(now, old_text);
    } else if (std::string_view(c.content) == "new") {
      EXPECT_EQ(now, kNew);
    } else {
      EXPECT_NE(now, old_text);
      EXPECT_NE(now, kNew);
    }
    std::vector<std::string> left = dir.Leftovers({"out.txt", "other.txt", "tmp"});
    for (const auto& entry : fs::directory_iterator(dir.path() / "tmp")) left.push_back(entry.path().string());
    if (*c.copy_folder == '\0') {
      EXPECT_EQ(out.old_copy(), "");
      EXPECT_EQ(left, std::vector<std::string>{});
    } else {
      ASSERT_EQ(left.size(), 1u);
      const fs::path folder = *c.copy_folder == '.' ? dir.path() : dir.path() / c.copy_folder;
      EXPECT_EQ(fs::path(out.old_copy()).parent_path(), folder);
      EXPECT_EQ(ReadBytes(out.old_copy()), old_text);
      fs::remove(out.old_copy());
    }
  }
  ::unsetenv("TMPDIR");
}

// The ACL and the extended attributes go with the text to the file that replaces the old one; where the new file
// cannot take one, the old file is written over and keeps them all.
TEST(ReplacingOutput, KeepsTheAclAndTheExtendedAttributes) {
  TempDir dir(fs::temp_directory_path());  // a disk file system: user.* attributes and ACLs
  const std::string file = dir / "out.txt";
  WriteBytes(file, "old");
  const auto run = [](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); };
  if (run("setfacl -m u:65534:rw " + file) != 0 || run("setfattr -n user.origin -v scanned " + file) != 0)
    GTEST_SKIP() << "setfacl and setfattr (packages acl and attr) on a file system with ACLs and user attributes";
  const auto attributes = [&] {
    return testsupport::Shell("getfacl -cn " + file + " 2>&1; getfattr -d -m '^user' " + file + " 2>&1").out;
  };
  const std::string before = attributes();
  ASSERT_NE(before.find("user:65534:rw-"), std::string::npos) << before;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the new file takes no attribute: the old one is written over" : "the file is replaced");
    const ino_t inode = Stat(file).st_ino;
    FakeSys sys;
    if (refused) sys.Fail(Call::kAttributes, 1, EPERM);
    ReplacingOutput out;
    ASSERT_EQ(WriteAndCommit(out, file), 0);
    EXPECT_EQ(ReadBytes(file), kNew);
    EXPECT_EQ(Stat(file).st_ino == inode, refused);
    EXPECT_EQ(attributes(), before);
    EXPECT_EQ(dir.Leftovers({"out.txt"}), std::vector<std::string>{});
  }
}

TEST(ReplacingOutput, RefusesWhatItMayNotReplace) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  WriteBytes(dir / "in.txt", "being read");
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  TLineFile reader;
  LineFileAssign(reader, dir / "in.txt");
  LineFileOpenRead(reader);
  struct Case {
    const char* name;
    std::string output;
    int error;
    bool refuse_read = false;
    bool deny_access = false;
  };
  const Case cases[] = {
      {"a folder", dir / "folder", EISDIR},
      {"a missing folder", dir / "no/out.txt", ENOENT},
      {"an empty name", "", ENOENT},
      {"a name holding NUL", dir / "out.txt" + std::string(1, '\0'), EINVAL},
      {"a loop of links", dir / "loop-a", ELOOP},
      {"a file this program reads", dir / "in.txt", EBUSY, true},
      {"a file the user may not write", dir / "in.txt", EACCES, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSys sys;
    if (c.deny_access) sys.Fail(Call::kAccess, 1, EACCES);
    ReplacingOutput out;
    EXPECT_EQ(out.Open(c.output, {.refuse_file_being_read = c.refuse_read}), c.error);
    EXPECT_EQ(out.failure(), c.refuse_read ? OutputStep::kInUse : OutputStep::kCreate);
    EXPECT_EQ(out.way(), ReplacingOutput::Way::kNone);
    EXPECT_EQ(out.Write("x"), c.error);  // a failed output stays failed
    EXPECT_EQ(ReadBytes(dir / "in.txt"), "being read");
    EXPECT_EQ(dir.Leftovers({"folder", "in.txt", "loop-a", "loop-b"}), std::vector<std::string>{});
  }
}

// A failure at any step leaves the old file (or no file) and no temporary file, and says so.
TEST(ReplacingOutput, AFailureLeavesTheOldFile) {
  TempDir dir;
  struct Case {
    const char* name;
    Call call;
    OutputStep step;
  };
  const Case cases[] = {
      {"the write", Call::kWrite, OutputStep::kWrite},
      {"the sync", Call::kSync, OutputStep::kSync},
      {"the rename", Call::kRename, OutputStep::kReplace},
  };
  for (const bool existed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", an existing file" : ", a new file"));
      std::error_code ignored;
      fs::remove(dir.path() / "out.txt", ignored);
      if (existed) WriteBytes(dir / "out.txt", "old");
      FakeSys sys;
      sys.Fail(c.call, 1, EIO);
      ReplacingOutput out;
      EXPECT_EQ(WriteAndCommit(out, dir / "out.txt"), EIO);
      EXPECT_EQ(out.failure(), c.step);
      EXPECT_EQ(out.fate(), existed ? OutputFate::kKept : OutputFate::kNotCreated);
      EXPECT_EQ(fs::exists(dir.path() / "out.txt"), existed);
      if (existed) {
        EXPECT_EQ(ReadBytes(dir / "out.txt"), "old");
      }
      EXPECT_EQ(dir.Leftovers({"out.txt"}), std::vector<std::string>{});
    }
  }
}

TEST(ReplacingOutput, ADiscardOrADestructionLeavesTheOldFile) {
  TempDir dir;
  WriteBytes(dir / "out.txt", "old");
  {
    ReplacingOutput out;
    ASSERT_EQ(out.Open(dir / "out.txt", {}), 0);
    ASSERT_EQ(out.Write(kNew), 0);
    EXPECT_EQ(dir.Leftovers({"out.txt"}).size(), 1u);  // the temporary file, beside
    out.Discard();
    EXPECT_EQ(out.fate(), OutputFate::kKept);
    ReplacingOutput gone;
    ASSERT_EQ(gone.Open(dir / "new.txt", {}), 0);
    ASSERT_EQ(gone.Write(kNew), 0);
  }
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "old");
  EXPECT_EQ(dir.Leftovers({"out.txt"}), std::vector<std::string>{});
}

TEST(ReplacingOutput, WritesInPlaceWhatIsNoFile) {
  TempDir dir;
  {
    SCOPED_TRACE("a device");
    ReplacingOutput out;
    EXPECT_EQ(WriteAndCommit(out, "/dev/null"), 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(WriteAndCommit(out, "/dev/full"), ENOSPC);
    EXPECT_EQ(out.fate(), OutputFate::kWrittenInPlace);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // A name that stands for a descriptor of this process writes through it: at its position, in its mode.
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(prefix);
    WriteBytes(dir / "log", "LOG\n");
    const ino_t inode = Stat(dir / "log").st_ino;
    const int fd = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND);
    ReplacingOutput out;
    ASSERT_EQ(out.Open(prefix + std::to_string(fd), {}), 0);
    EXPECT_EQ(out.way(), ReplacingOutput::Way::kInPlace);
    ASSERT_EQ(out.Write(kNew), 0);
    ASSERT_EQ(out.Commit(), 0);
    EXPECT_EQ(ReadBytes(dir / "log"), "LOG\n" + kNew);
    EXPECT_EQ(Stat(dir / "log").st_ino, inode);
    EXPECT_EQ(::write(fd, "!", 1), 1);  // the descriptor itself stays open
    ::close(fd);
  }
}

// Staged, a stream gets nothing before the commit and everything at it; nothing at all after a discard.
TEST(ReplacingOutput, AStagedStreamWaitsForTheCommit) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    ReplacingOutput out;
    ASSERT_EQ(out.OpenDescriptor(fds[1], {.stage_stream = true}), 0);
    EXPECT_EQ(out.way(), ReplacingOutput::Way::kStaged);
    ASSERT_EQ(out.Write(kNew), 0);
    char buf[64];
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);
    if (commit) {
      ASSERT_EQ(out.Commit(), 0);
      EXPECT_EQ(::read(fds[0], buf, sizeof buf), static_cast<ssize_t>(kNew.size()));
    } else {
      out.Discard();
      EXPECT_EQ(::read(fds[0], buf, sizeof buf), -1);
    }
    EXPECT_NE(::fcntl(fds[1], F_GETFD), -1);  // the caller's descriptor is still open
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// A file that ends where the text begins takes the text as it comes and is cut back at a discard; one in append
// mode, or with bytes after the position, may hold what is not ours to cut, and is staged instead.
TEST(ReplacingOutput, AFileAtItsEndIsCutBackAtADiscard) {
  TempDir dir;
  struct Case {
    const char* name;
    int flags;       // besides O_WRONLY
    off_t position;  // where the descriptor is, from the start
    bool cut_back;   // written in place, cut back at a discard
    bool cut_fails;  // the cut fails: what went out stays
  };
  const Case cases[] = {
      {"at the end", 0, 4, true, false},       {"empty", O_TRUNC, 0, true, false},
      {"the cut fails", 0, 4, true, true},     {"appending", O_APPEND, 4, false, false},
      {"inside the file", 0, 2, false, false},
  };
  for (const Case& c : cases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (commit ? ", committed" : ", discarded"));
      WriteBytes(dir / "out", "OLD\n");
      const std::string before = (c.flags & O_TRUNC) != 0 ? "" : "OLD\n";
      const int fd = ::open((dir / "out").c_str(), O_WRONLY | c.flags);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::lseek(fd, c.position, SEEK_SET), c.position);
      FakeSys sys;
      if (c.cut_fails) sys.Fail(Call::kTruncate, 1, EIO);
      ReplacingOutput out;
      ASSERT_EQ(out.OpenDescriptor(fd, {.stage_stream = true, .cut_back_file = true}), 0);
      EXPECT_EQ(out.cuts_back(), c.cut_back);
      EXPECT_EQ(out.way(), c.cut_back ? ReplacingOutput::Way::kInPlace : ReplacingOutput::Way::kStaged);
      ASSERT_EQ(out.Write(kNew), 0);
      if (c.cut_back) {
        EXPECT_EQ(ReadBytes(dir / "out"), before + kNew);  // it went out at once
      }
      // The new text is longer than what follows the position: it covers all of that.
      const std::string written = before.substr(0, static_cast<std::size_t>(c.position)) + kNew;
      if (commit) {
        ASSERT_EQ(out.Commit(), 0);
        EXPECT_EQ(ReadBytes(dir / "out"), (c.flags & O_APPEND) != 0 ? before + kNew : written);
      } else {
        out.Discard();
        const bool kept = !c.cut_back || !c.cut_fails;
        EXPECT_EQ(out.fate(), kept ? OutputFate::kKept : OutputFate::kWrittenInPlace);
        EXPECT_EQ(ReadBytes(dir / "out"), kept ? before : before + kNew);
        if (kept) {
          EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.position);  // the next writer goes on from there
        }
      }
      ::close(fd);
    }
  }
}

TEST(ResolveOutputName, FollowsLinksToTheFileAndStopsAtADescriptor) {
  TempDir dir;
  fs::create_symlink("b", dir.path() / "a");
  fs::create_symlink(dir.path() / "c", dir.path() / "b");
  OutputTarget target;
  ASSERT_EQ(ResolveOutputName(dir / "a", target), 0);
  EXPECT_EQ(target.path, dir / "c");
  EXPECT_FALSE(target.descriptor);
  ASSERT_EQ(ResolveOutputName("/dev/stdout", target), 0);
  EXPECT_TRUE(target.descriptor);
  EXPECT_EQ(target.fd_number, 1);
  // Another process's descriptor (the parent's standard input) is a descriptor too.
  ASSERT_EQ(ResolveOutputName("/proc/" + std::to_string(::getppid()) + "/fd/0", target), 0);
  EXPECT_TRUE(target.descriptor);
  EXPECT_EQ(ResolveOutputName(dir / "missing/x", target), 0);
  EXPECT_EQ(target.path, dir / "missing/x");
}

}  // namespace
