/*
 * Gives the fuzz targets a private scratch folder, a file writer and a check that aborts the run.
 * It also gives the FieldReader that cuts an input into length-prefixed fields. The folder is made
 * once per process, in /dev/shm when it exists, and removed at normal exit.
 */
#include "fuzz/fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace velloran::fuzz {
namespace {

// In memory where the system has a memory file system: the saves under
// test flush every file they write, which a disk makes slow.
std::filesystem::path ScratchBase() {
  std::error_code error;
  // The error_code form returns false rather than throwing when /dev/shm cannot be examined.
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

std::filesystem::path MakeScratchFolder() {
  std::string pattern = (ScratchBase() / "velloran-fuzz.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern afterwards names the folder
  // it made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("velloran fuzz: cannot make a scratch folder");
    std::abort();
  }
  return pattern;
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = MakeScratchFolder();
  // The remover is made after folder, so at exit it is destroyed first, while folder can still be
  // read, and takes the folder with everything in it.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remover;
  return folder;
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out), "cannot write a scratch file");
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "velloran fuzz: check failed: %s\n", what);
  std::abort();
}

std::uint8_t FieldReader::Byte() {
  // An input that has run out reads as zero bytes, so a Field asked for past the end is empty.
  if (rest_.empty()) return 0;
  const auto byte = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return byte;
}

std::string FieldReader::Field() {
  // The length byte is clipped to what remains, so a last field may be shorter than its length
  // byte says.
  const std::size_t length = std::min<std::size_t>(Byte(), rest_.size());
  std::string field(rest_.substr(0, length));
  rest_.remove_prefix(length);
  return field;
}

std::string FieldReader::Rest() {
  std::string all(rest_);
  rest_ = {};
  return all;
}

}  // namespace velloran::fuzz
