// SPDX-License-Identifier: MIT
#include "textfile/open_files.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace textfile {

namespace {

// The mutex guards files. A pair appears once per Note call, so the same file may be listed
// several times.
struct OpenFiles {
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> files;  // one entry per record; a file may repeat
};

OpenFiles& Table() {
  // A function-local static, constructed once on first use.
  static OpenFiles table;
  return table;
}

}  // namespace

void NoteOpenForReading(std::uint64_t dev, std::uint64_t ino) {
  OpenFiles& t = Table();
  std::lock_guard guard(t.lock);
  t.files.emplace_back(dev, ino);
}

void ForgetOpenForReading(std::uint64_t dev, std::uint64_t ino) {
  OpenFiles& t = Table();
  std::lock_guard guard(t.lock);
  auto it = std::find(t.files.begin(), t.files.end(), std::pair{dev, ino});
  // Only the first match is erased, so a file noted twice stays listed until it is forgotten
  // twice. An unknown pair is ignored.
  if (it != t.files.end()) t.files.erase(it);
}

bool IsOpenForReading(std::uint64_t dev, std::uint64_t ino) {
  OpenFiles& t = Table();
  std::lock_guard guard(t.lock);
  // A linear search under the lock, true while any entry for the pair remains.
  return std::find(t.files.begin(), t.files.end(), std::pair{dev, ino}) != t.files.end();
}

}  // namespace textfile
