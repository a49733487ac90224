// File descriptors: one owner that closes, and whole reads and writes that
// retry interrupted and partial calls.
#pragma once

#include <cstddef>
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

// Reads until `size` bytes are in `buffer` or the file ends, retrying
// interrupted reads; `done` is the count read. Returns 0, or the errno of
// the read that failed.
int ReadFully(int fd, void* buffer, std::size_t size, std::size_t& done);

// Writes every byte, retrying interrupted and partial writes. Returns 0, or
// the errno of the write that failed.
int WriteFully(int fd, std::string_view bytes);

}  // namespace velloran
