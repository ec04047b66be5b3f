// SPDX-License-Identifier: MIT
// A plain read/write loop, the floor for a program that converts a file block by block: what reading and writing
// the same bytes costs with no conversion between. `cat` and `cp` are no such floor here, since they copy inside
// the kernel (copy_file_range, splice) without the text ever passing through the program.
//
//   kestrelon_copy_loop [--block BYTES] [--sync] INPUT [OUTPUT]
//
// Reads INPUT in blocks of BYTES (128 KiB unless told) and writes each block whole to OUTPUT, a file made anew,
// or to standard output when no OUTPUT is named. With --sync, OUTPUT is synced to the disk before it is closed, and
// then its folder, as kestrelon-conv syncs a file before it puts it in place and the folder after.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "kestrelon_copy_loop: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* p, std::size_t n, const char* name) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail("cannot write", name);
    p += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t block = std::size_t{128} << 10;
  bool sync = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--sync") == 0) {
      sync = true;
    } else if (std::strcmp(argv[arg], "--block") == 0 && arg + 1 < argc) {
      block = std::strtoul(argv[++arg], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: kestrelon_copy_loop [--block BYTES] [--sync] INPUT [OUTPUT]\n");
      return 2;
    }
  }
  if (arg >= argc || block == 0) {
    std::fprintf(stderr, "usage: kestrelon_copy_loop [--block BYTES] [--sync] INPUT [OUTPUT]\n");
    return 2;
  }
  const char* input = argv[arg];
  const char* output = arg + 1 < argc ? argv[arg + 1] : "standard output";
  const int in = ::open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open", input);
  const int out = arg + 1 < argc ? ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : 1;
  if (out < 0) Fail("cannot create", output);
  const std::unique_ptr<char[]> buffer(new char[block]);
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read", input);
    if (got == 0) break;
    WriteAll(out, buffer.get(), static_cast<std::size_t>(got), output);
  }
  if (sync && ::fsync(out) != 0) Fail("cannot sync", output);
  if (out != 1 && ::close(out) != 0) Fail("cannot close", output);
  if (sync && out != 1) {
    std::string folder(output);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) Fail("cannot sync the folder of", output);
    ::close(dir);
  }
  return 0;
}
