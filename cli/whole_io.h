#pragma once
// The tool's file handling for whole-text conversions: the input read in pieces or held whole, and an output that
// replaces its file only when everything has been written.

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Reads from `fd` until `room` bytes are in `buffer` or the input ends; `got` tells how many came. Returns false
// on a read error, with errno set.
bool read_full(int fd, char* buffer, std::size_t room, std::size_t& got);

// The whole input, for when it must be checked before anything is written: a regular file is mapped, anything
// else (a pipe, a terminal) is read to its end.
class InputText {
 public:
  // Reads from `fd`, which the caller keeps and closes. On failure returns false and sets errno.
  bool load(int fd);
  std::string_view bytes() const { return {data_, size_}; }

  InputText() = default;
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  ~InputText();

 private:
  const char* data_ = "";
  std::size_t size_ = 0;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::string read_;  // what was read when the input could not be mapped
};

// Where the converted text goes: a named file, replaced by a temporary file beside it once the text is complete,
// or something written as the text comes (a descriptor the caller owns such as standard output, a named device).
class OutputSink {
 public:
  // Writes into `fd` directly; the caller keeps and closes it.
  explicit OutputSink(int fd) : fd_(fd) {}
  // Creates a temporary file in the folder of `path` that replaces it on commit. A `path` that names something
  // other than a regular file (a device, a pipe) is opened and written in place instead. On failure returns false
  // and sets errno.
  bool open_replacing(const std::string& path);
  bool replaces_a_file() const { return !temp_path_.empty(); }

  // Each returns false on failure and sets errno; a failed sink stays failed.
  bool write(std::string_view bytes);
  // Makes the text final: closes the temporary file and renames it over `path`.
  bool commit();
  // Throws the temporary file away and closes what the sink opened (also done by the destructor when commit was
  // not reached).
  void discard();

  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  ~OutputSink() { discard(); }

 private:
  int fd_ = -1;
  bool owned_ = false;     // fd_ was opened here and is closed here
  std::string path_;       // the file to replace
  std::string temp_path_;  // empty when writing to a caller's descriptor
};

}  // namespace cli
