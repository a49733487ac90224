// What the fuzz targets share: a scratch folder for the files an input
// becomes, a reader that cuts an input into fields, and a check that stops
// the run with a message (a finding, like a sanitizer's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The entry point of every target: libFuzzer calls it for each input, and
// the replay program (replaymain.cpp) for each file of the corpora.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace velloran::fuzz {

// A private folder for this process, removed at exit.
const std::filesystem::path& ScratchFolder();

// Writes the bytes to `file`, replacing it.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// Stops the process with `what` on standard error when `condition` is false.
void Check(bool condition, const char* what);

// Cuts an input into fields: each field is a length byte and that many
// bytes (fewer at the end of the input); Byte takes a single byte.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t Byte();
  std::string Field();
  // Everything not taken yet.
  std::string Rest();
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace velloran::fuzz
