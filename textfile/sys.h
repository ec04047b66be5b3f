#pragma once
// The seam under the text-file record: the only header that names POSIX calls.
//
// Every platform call the record makes goes through the Sys in force, one plain function per operation.
// The default is POSIX; a test installs its own to fail any single call with a chosen errno, return short
// counts, or count calls. Calls report failure the POSIX way: -1 with errno set.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct Sys {
  // Opens a name for reading. Never blocks on a FIFO without a writer; the descriptor is blocking afterwards.
  int (*open_read)(const char* path);
  // Opens a name for writing, creating it when missing (fails with EEXIST when `exclusive` and present).
  // Never truncates. Never blocks on a FIFO: without a reader it fails with ENXIO.
  int (*create)(const char* path, bool exclusive);
  ssize_t (*read)(int fd, void* buf, std::size_t n);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  int (*close)(int fd);
  // The kind of object open on the descriptor (fstat).
  int (*kind)(int fd, struct stat* st);
  // Cuts the open file to length 0 (ftruncate).
  int (*truncate)(int fd);
};

// The POSIX calls.
const Sys& PosixSys();

// The Sys that records use now; PosixSys() unless a test replaced it.
const Sys& CurrentSys();

// Puts `sys` in force for the records of this process (nullptr restores POSIX) and gives the one it replaces.
// The caller keeps `sys` alive while it is in force.
const Sys* SetSys(const Sys* sys);
