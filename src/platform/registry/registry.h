// The per-user typed key/value store: one text file in the registry editor's
// export format, holding keys with string, 32-bit and binary values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloran {

// A failure of the store: a file that cannot be read or parsed, a value
// missing or of another type, a save that failed. The text is shown as is.
class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const std::string& message) : std::runtime_error(message) {}
};

enum class RegValueKind { kString, kDword, kBinary };

struct RegValue {
  RegValueKind kind = RegValueKind::kString;
  std::string text;             // kString: the bytes as stored
  uint32_t dword = 0;           // kDword
  std::vector<uint8_t> binary;  // kBinary
};

// The default place of the store: ${XDG_CONFIG_HOME:-~/.config}/velloran/user.reg.
std::filesystem::path DefaultRegistryFile();

// The largest store file read: far above any settings the program keeps.
inline constexpr std::size_t kMaxRegistryFileBytes = 1 << 20;

// The root of every key the program uses.
inline constexpr const char* kCurrentUserRoot = "HKEY_CURRENT_USER";

class TRegistry {
 public:
  // Binds to a store file; nothing is read until a key is opened.
  explicit TRegistry(std::filesystem::path file = DefaultRegistryFile());

  // Reads the file (a missing file is an empty store) and makes `key` (below
  // HKEY_CURRENT_USER, e.g. "Software\Kelmorane\Velloran") the current key.
  // With `create` an absent key is created (and saved at CloseKey); without
  // it the result is false when the key is absent. Raises ERegistryException
  // when the file cannot be read or parsed, is larger than
  // kMaxRegistryFileBytes or is not a regular file (a folder, a FIFO: the
  // open never blocks); such a file is never rewritten. Temporary files left
  // beside the store by a save that was killed part-way are removed first
  // (never those of a save under way in any process).
  bool OpenKey(const std::string& key, bool create);

  // Saves the store when a write changed it, then forgets the current key.
  // Raises ERegistryException when the save fails.
  void CloseKey();

  bool ValueExists(const std::string& name) const;

  // Typed reads of the current key. ReadString of a missing value is "";
  // every other missing value, and any value of another type (or a binary
  // of another size), raises ERegistryException.
  std::string ReadString(const std::string& name) const;
  int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const;
  double ReadDateTime(const std::string& name) const;

  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteDateTime(const std::string& name, double value);

  // Writes the whole store now: a temporary file beside it, flushed, then
  // renamed over it, mode 0600, its folder created (0700) when absent. When
  // the store's path is a symbolic link, the file the link leads to is
  // replaced and the link stays.
  void Save();

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Key {
    std::string path;  // full path, with the root
    std::vector<std::pair<std::string, RegValue>> values;
  };

  void Load();
  // The store file's bytes; false when there is no file.
  bool ReadStoreFile(std::string& text) const;
  // Temporary files that a save killed part-way left beside the store.
  void RemoveTemporariesOfKilledSaves() const;
  Key& CurrentKey();
  const Key& CurrentKey() const;
  const RegValue* Find(const std::string& name) const;
  void Put(const std::string& name, RegValue value);

  std::filesystem::path file_;
  std::vector<Key> keys_;
  int current_ = -1;
  bool dirty_ = false;
};

}  // namespace velloran
