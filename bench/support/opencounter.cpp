#include "opencounter.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<long> opened{0};

// The C library's function of that name.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, int));
  }
  return 0;
}

}  // namespace

namespace velloran::bench {

long FilesOpened() { return opened.load(); }

}  // namespace velloran::bench

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  ++opened;
  static const auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  ++opened;
  static const auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  ++opened;
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  ++opened;
  static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(folder, path, flags, mode);
}

DIR* opendir(const char* path) {
  ++opened;
  static const auto real = Next<DIR* (*)(const char*)>("opendir");
  return real(path);
}

FILE* fopen(const char* path, const char* mode) {
  ++opened;
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  ++opened;
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

int mkostemps(char* path, int suffix_length, int flags) {
  ++opened;
  static const auto real = Next<int (*)(char*, int, int)>("mkostemps");
  return real(path, suffix_length, flags);
}

}  // extern "C"
