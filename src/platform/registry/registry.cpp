/*
 * Keeps a per-user store of typed values in a text file in the registry editor's export format: a
 * header line, then "[path]" key lines, each followed by name=value lines. OpenKey calls Load,
 * which rereads and parses the whole file into keys_, then selects or appends the current key and
 * holds its index in current_. The Read and Write methods work on that key, and every write sets
 * dirty_. CloseKey calls Save when dirty_ is set, which formats every key back to text and
 * replaces the file through WriteFileAtomically. Each form FormatValue emits is a form ParseValue
 * accepts, so a save and a load give the same values back.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// Load requires this as the first line that is neither blank nor a ';' comment, and Save writes it
// first.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

// Folds only 'A'..'Z' to lower case by adding 32, so bytes of multi-byte UTF-8 characters compare
// exactly. Strings of different byte lengths never match. Used for both value names and key paths.
bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char ca = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char cb = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (ca != cb) return false;
  }
  return true;
}

// True when the bytes are valid UTF-8 without control characters, so the
// value can be written as a quoted string.
bool IsPrintableUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // The lead byte gives the sequence length, and 0xC0, 0xC1 and 0xF5 and above are never
    // accepted as leads. Example: 'é' is C3 A9, so n is 2 and A9 passes the 10xxxxxx check below.
    size_t n = c < 0x80                   ? 1
               : (c >= 0xC2 && c <= 0xDF) ? 2
               : (c >= 0xE0 && c <= 0xEF) ? 3
               : (c >= 0xF0 && c <= 0xF4) ? 4
                                          : 0;
    // A sequence cut short by the end of the string also fails here.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Lower-case two-digit bytes joined by commas, with no trailing comma: {0x0A, 0xFF} gives "0a,ff",
// and zero bytes give an empty string.
std::string HexBytes(const uint8_t* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// Only the backslash and the double quote are escaped, which matches ParseQuoted: it takes the
// character after any backslash as it is.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Strings that are not printable UTF-8 are kept byte for byte as hex(1), which ParseValue turns
// back into the same bytes. A dword is always 8 hex digits: 1 gives "dword:00000001", which with
// its terminator uses 15 of the 16 bytes of buf.
std::string FormatValue(const RegValue& v) {
  switch (v.kind) {
    case RegValueKind::kString:
      if (IsPrintableUtf8(v.text)) return Quote(v.text);
      return "hex(1):" + HexBytes(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size());
    case RegValueKind::kDword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
      return buf;
    }
    case RegValueKind::kBinary:
      return "hex:" + HexBytes(v.binary.data(), v.binary.size());
  }
  return "";
}

// Raised only while parsing. Load catches it and turns it into ERegistryException with the line
// number.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `"text"` starting at s[pos] (the opening quote); pos ends after the
// closing quote.
std::string ParseQuoted(const std::string& s, size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') throw ParseError("a quoted text was expected");
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    // A backslash keeps the next character as it is, so a backslash followed by n gives a plain n.
    // A backslash as the last character leaves the loop, and the text is reported as not closed.
    if (c == '\\') {
      if (++pos >= s.size()) break;
    }
    out.push_back(s[pos]);
  }
  throw ParseError("a quoted text is not closed");
}

// Splits on commas and trims blanks around each item. Each item must be one or two hex digits, so
// "1, ff" gives {0x01, 0xFF} and an empty input gives no bytes. An item of only blanks, or nothing
// between two commas, is an error.
std::vector<uint8_t> ParseHexList(const std::string& s) {
  std::vector<uint8_t> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ',')) {
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    if (b == std::string::npos) {
      if (s.empty()) break;
      throw ParseError("an empty byte in a hex list");
    }
    item = item.substr(b, e - b + 1);
    if (item.size() > 2 || item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      throw ParseError("a bad byte '" + item + "' in a hex list");
    }
    out.push_back(static_cast<uint8_t>(std::strtoul(item.c_str(), nullptr, 16)));
  }
  return out;
}

RegValue ParseValue(const std::string& s) {
  RegValue v;
  if (!s.empty() && s[0] == '"') {
    size_t pos = 0;
    v.kind = RegValueKind::kString;
    v.text = ParseQuoted(s, pos);
    // Only blanks may follow the closing quote.
    if (s.find_first_not_of(" \t", pos) != std::string::npos) {
      throw ParseError("text after a quoted value");
    }
    return v;
  }
  if (s.rfind("dword:", 0) == 0) {
    const std::string digits = s.substr(6);
    // At most 8 hex digits are allowed, so the value always fits in 32 bits; "dword:" with no
    // digits is refused.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      throw ParseError("a bad dword value");
    }
    v.kind = RegValueKind::kDword;
    v.dword = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return v;
  }
  if (s.rfind("hex:", 0) == 0) {
    v.kind = RegValueKind::kBinary;
    v.binary = ParseHexList(s.substr(4));
    return v;
  }
  // Read back as raw bytes, the form FormatValue uses for strings that are not printable UTF-8.
  if (s.rfind("hex(1):", 0) == 0) {
    v.kind = RegValueKind::kString;
    const std::vector<uint8_t> bytes = ParseHexList(s.substr(7));
    v.text.assign(bytes.begin(), bytes.end());
    return v;
  }
  throw ParseError("a value of an unknown form");
}

// Joins lines continued with a trailing backslash (long hex lists).
std::vector<std::pair<int, std::string>> LogicalLines(const std::string& text) {
  // Each result pairs the number of the first physical line with the joined text, so a parse error
  // points at where the value starts. Example: a line ending in "hex:01,\" followed by "  02"
  // gives one line "hex:01,02" with the first line's number.
  std::vector<std::pair<int, std::string>> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::string pending;
  int pending_start = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops the carriage return of lines that end in CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty()) {
      // Leading blanks of continuation lines are dropped, so indentation does not end up inside
      // the hex list.
      const size_t b = line.find_first_not_of(" \t");
      line = b == std::string::npos ? "" : line.substr(b);
    } else {
      pending_start = number;
    }
    // A trailing backslash continues the value on the next line.
    const bool continues = !line.empty() && line.back() == '\\';
    if (continues) {
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    out.emplace_back(pending_start, pending + line);
    pending.clear();
  }
  // A backslash on the last line still yields the text collected so far.
  if (!pending.empty()) out.emplace_back(pending_start, pending);
  return out;
}

}  // namespace

std::filesystem::path DefaultRegistryFile() { return ConfigFolder() / "user.reg"; }

TRegistry::TRegistry(std::filesystem::path file) : file_(std::move(file)) {}

// Save writes its temporaries in the folder of the file at the end of the link chain, so that
// folder is the one cleaned.
void TRegistry::RemoveTemporariesOfKilledSaves() const {
  try {
    RemoveStaleTemporaries(FileBehindLinks(file_).parent_path());
  } catch (const EFileWriteError&) {
    // A link chain without end: the read below reports the file.
  }
}

// Any open failure other than ENOENT, and any read failure, raises. Reads in 16 KiB chunks and
// checks the limit before each append, so text never exceeds kMaxRegistryFileBytes; a file of
// exactly that size is read whole.
bool TRegistry::ReadStoreFile(std::string& text) const {
  const auto cannot_read = [this](const std::string& reason) {
    return ERegistryException("Cannot read " + file_.string() + ": " + reason);
  };
  TFileDescriptor fd;
  if (const int error = OpenRegularFile(file_, O_RDONLY, fd); error != 0) {
    if (error == ENOENT) return false;
    throw cannot_read(FileErrorText(error));
  }
  text.clear();
  char chunk[16384];
  for (;;) {
    std::size_t got = 0;
    if (const int error = ReadFully(fd.get(), chunk, sizeof chunk, got); error != 0) {
      throw cannot_read(FileErrorText(error));
    }
    if (got == 0) return true;
    if (text.size() + got > kMaxRegistryFileBytes) {
      // Shifting right by 20 turns the byte count into MiB: 1 << 20 gives 1.
      throw cannot_read("the file is larger than " + std::to_string(kMaxRegistryFileBytes >> 20) +
                        " MiB");
    }
    text.append(chunk, got);
  }
}

// Starts from a clean state each time, so a change not saved before this call is dropped. A parse
// failure leaves no keys at all rather than part of the file.
void TRegistry::Load() {
  keys_.clear();
  current_ = -1;
  dirty_ = false;
  RemoveTemporariesOfKilledSaves();
  std::string text;
  if (!ReadStoreFile(text)) return;
  // A UTF-8 byte order mark before the header is skipped.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  bool header_seen = false;
  for (const auto& [number, raw] : LogicalLines(text)) {
    const size_t b = raw.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is ';' are skipped everywhere, even
    // before the header.
    if (b == std::string::npos || raw[b] == ';') continue;
    const std::string line = raw.substr(b, raw.find_last_not_of(" \t") - b + 1);
    try {
      if (!header_seen) {
        if (line != kHeader)
          throw ParseError("the first line is not \"" + std::string(kHeader) + "\"");
        header_seen = true;
      } else if (line.front() == '[') {
        // Refuses "[]" and key lines starting with "[-", the export format's key deletion, which
        // is refused rather than applied.
        if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
          throw ParseError("a bad key line");
        }
        // Key order and duplicate paths are kept as in the file; OpenKey selects the first
        // matching path.
        keys_.push_back(Key{line.substr(1, line.size() - 2), {}});
      } else {
        if (keys_.empty()) throw ParseError("a value outside any key");
        size_t pos = 0;
        std::string name;
        // '@' names the key's default value. It is stored with an empty name, which Save writes
        // back as '@'.
        if (line[0] == '@') {
          pos = 1;
        } else {
          name = ParseQuoted(line, pos);
        }
        if (pos >= line.size() || line[pos] != '=') throw ParseError("'=' was expected");
        // A name seen twice is kept twice; Find and Put act on the first.
        keys_.back().values.emplace_back(name, ParseValue(line.substr(pos + 1)));
      }
    } catch (const ParseError& e) {
      // No partial store survives a parse error, and dirty_ stays false, so CloseKey does not
      // write this state back.
      keys_.clear();
      throw ERegistryException("Cannot read " + file_.string() + ": line " +
                               std::to_string(number) + ": " + e.what());
    }
  }
  // A file holding only blanks and comments has no header and is refused, while an empty file is
  // an empty store.
  if (!header_seen && !text.empty()) {
    throw ERegistryException("Cannot read " + file_.string() + ": not a registry file");
  }
}

// Matches paths against the full path, root included, ignoring ASCII case: key "Software\X" is
// looked up as "HKEY_CURRENT_USER\Software\X". A new key is appended and dirty_ set, so CloseKey
// saves it even when no value is written.
bool TRegistry::OpenKey(const std::string& key, bool create) {
  Load();
  const std::string full = std::string(kCurrentUserRoot) + "\\" + key;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (EqualsIgnoreAsciiCase(keys_[i].path, full)) {
      current_ = static_cast<int>(i);
      return true;
    }
  }
  if (!create) return false;
  keys_.push_back(Key{full, {}});
  current_ = static_cast<int>(keys_.size()) - 1;
  dirty_ = true;
  return true;
}

// current_ is reset only after Save returns, so a save that raises leaves the key open.
void TRegistry::CloseKey() {
  if (dirty_) Save();
  current_ = -1;
}

// current_ stays a valid index into keys_, because only Load removes keys and it resets current_
// to -1.
TRegistry::Key& TRegistry::CurrentKey() {
  if (current_ < 0) throw ERegistryException("No registry key is open.");
  return keys_[static_cast<size_t>(current_)];
}

const TRegistry::Key& TRegistry::CurrentKey() const {
  if (current_ < 0) throw ERegistryException("No registry key is open.");
  return keys_[static_cast<size_t>(current_)];
}

const RegValue* TRegistry::Find(const std::string& name) const {
  for (const auto& [n, v] : CurrentKey().values) {
    if (EqualsIgnoreAsciiCase(n, name)) return &v;
  }
  return nullptr;
}

// An existing name is replaced in place and keeps its position in the saved file; a new name is
// appended. Any write sets dirty_, even one that stores the same value again.
void TRegistry::Put(const std::string& name, RegValue value) {
  for (auto& [n, v] : CurrentKey().values) {
    if (EqualsIgnoreAsciiCase(n, name)) {
      v = std::move(value);
      dirty_ = true;
      return;
    }
  }
  CurrentKey().values.emplace_back(name, std::move(value));
  dirty_ = true;
}

bool TRegistry::ValueExists(const std::string& name) const { return Find(name) != nullptr; }

std::string TRegistry::ReadString(const std::string& name) const {
  const RegValue* v = Find(name);
  // Only ReadString tolerates a missing value.
  if (v == nullptr) return "";
  if (v->kind != RegValueKind::kString) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  return v->text;
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  const RegValue* v = Find(name);
  if (v == nullptr || v->kind != RegValueKind::kDword) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  // The 32 bits are reinterpreted: dword 0xffffffff reads as -1, and WriteInteger(-1) stores
  // 0xffffffff.
  return static_cast<int32_t>(v->dword);
}

// Any nonzero dword reads as true; WriteBool stores only 0 or 1.
bool TRegistry::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

double TRegistry::ReadDateTime(const std::string& name) const {
  const RegValue* v = Find(name);
  // Accepts only a binary of exactly 8 bytes, the size WriteDateTime stores.
  if (v == nullptr || v->kind != RegValueKind::kBinary || v->binary.size() != sizeof(double)) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  // Stored little-endian, as is the memory of this platform.
  double value = 0;
  std::memcpy(&value, v->binary.data(), sizeof value);
  return value;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  RegValue v;
  v.kind = RegValueKind::kString;
  v.text = value;
  Put(name, std::move(v));
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  RegValue v;
  v.kind = RegValueKind::kDword;
  v.dword = static_cast<uint32_t>(value);
  Put(name, std::move(v));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

// The double's 8 bytes are stored as they lie in memory, and ReadDateTime copies them back
// unchanged.
void TRegistry::WriteDateTime(const std::string& name, double value) {
  RegValue v;
  v.kind = RegValueKind::kBinary;
  v.binary.resize(sizeof value);
  std::memcpy(v.binary.data(), &value, sizeof value);
  Put(name, std::move(v));
}

// Writes keys in keys_ order, each preceded by a blank line, e.g. "[HKEY_CURRENT_USER\Software\X]"
// then "Width"=dword:00000400. dirty_ is cleared only after the file was replaced, so it stays set
// when saving fails.
void TRegistry::Save() {
  std::string text = std::string(kHeader) + "\n";
  for (const Key& key : keys_) {
    text += "\n[" + key.path + "]\n";
    for (const auto& [name, value] : key.values) {
      text += (name.empty() ? std::string("@") : Quote(name)) + "=" + FormatValue(value) + "\n";
    }
  }
  const std::filesystem::path folder = file_.parent_path();
  if (!folder.empty()) {
    try {
      EnsurePrivateFolder(folder);
    } catch (const std::filesystem::filesystem_error& e) {
      // A failure to create the folder becomes an ERegistryException naming the path that failed.
      throw ERegistryException("Cannot create " + e.path1().string() + ": " + e.code().message());
    }
  }
  try {
    // A store kept elsewhere behind a symbolic link stays there, link and all.
    WriteFileAtomically(FileBehindLinks(file_), text, 0600);
  } catch (const EFileWriteError& e) {
    // The EFileWriteError text already names the file and the reason, so it is passed on
    // unchanged.
    throw ERegistryException(e.what());
  }
  dirty_ = false;
}

}  // namespace velloran
