// File descriptors: one owner that closes, and whole reads and writes that
// retry interrupted and partial calls.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velloran {

// Owns a file descriptor and closes it when it goes out of scope.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor() { Close(); }
  TFileDescriptor(TFileDescriptor&& other) noexcept : fd_(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes now (nothing when none is held): 0, or the errno of the close.
  int Close();

 private:
  int fd_ = -1;
};

// The error OpenRegularFile reports for a path that holds something other
// than a regular file (a FIFO, a device, a folder, a socket).
inline constexpr int kNotRegularFile = -1;

// Opens an existing file without ever blocking and only when it is a regular
// file (a symbolic link to one counts, unless `flags` hold O_NOFOLLOW).
// `flags` are the access mode and options (O_RDONLY, O_WRONLY | O_APPEND,
// ...; a file O_CREAT makes gets mode 0600); the open adds O_NONBLOCK, so a FIFO or a device never holds the
// caller, and O_CLOEXEC and O_NOCTTY. Returns 0 with the file held by `fd`,
// or the errno of the failed open, or kNotRegularFile (nothing held then).
int OpenRegularFile(const std::filesystem::path& file, int flags, TFileDescriptor& fd);

// The text of an error number of the calls here: the system's text, or
// "not a regular file" for kNotRegularFile.
std::string FileErrorText(int error);

// Reads until `size` bytes are in `buffer` or the file ends, retrying
// interrupted reads; `done` is the count read. Returns 0, or the errno of
// the read that failed.
int ReadFully(int fd, void* buffer, std::size_t size, std::size_t& done);

// Writes every byte, retrying interrupted and partial writes. Returns 0, or
// the errno of the write that failed.
int WriteFully(int fd, std::string_view bytes);

}  // namespace velloran
