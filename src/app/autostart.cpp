/*
 * Builds, checks, writes and removes the per-user autostart desktop entry. AutostartEntry copies
 * the program's built-in desktop entry line by line, replacing its Exec line with the escaped
 * executable path. SetStartWithDesktop writes that text atomically or deletes the file, and
 * StartsWithDesktop reads it back to see whether the desktop has switched it off.
 */
#include "app/autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/desktopentry.h"
#include "platform/system/atomicfile.h"
#include "platform/system/folders.h"

namespace velloran {
namespace {

// An Exec argument: quoted when it holds a character the desktop entry
// format reserves, with `"`, `` ` ``, `$` and `\` escaped inside the quotes
// and every backslash doubled once more for the string value.
std::string ExecArgument(const std::string& argument) {
  // A path with no reserved character is used as it is, e.g. /usr/bin/velloran.
  if (argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos) return argument;
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '\\') {
      // There are two layers: inside the quotes a backslash becomes two, and the string-value
      // layer doubles each of those, giving four.
      quoted += "\\\\\\\\";
    } else if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  std::string escaped;
  // '%' begins a field code in Exec, so each one is doubled after quoting.
  for (const char c : quoted) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

std::filesystem::path AutostartFile() {
  // The autostart folder sits beside the program's own configuration folder.
  return ConfigFolder().parent_path() / "autostart" / "velloran.desktop";
}

std::string AutostartEntry(const std::filesystem::path& executable) {
  std::istringstream lines(kDesktopEntry);
  std::string entry;
  for (std::string line; std::getline(lines, line);) {
    // A prefix test: every line starting with Exec= is replaced.
    if (line.rfind("Exec=", 0) == 0) line = "Exec=" + ExecArgument(executable.string());
    entry += line + "\n";
  }
  return entry;
}

bool StartsWithDesktop(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    // Dropping trailing blanks and '\r' lets a CRLF line still match; leading blanks are kept, so
    // an indented line does not match.
    line = Trimmed(line);
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

void SetStartWithDesktop(bool on, const std::filesystem::path& executable,
                         const std::filesystem::path& entry) {
  if (!on) {
    std::error_code error;
    // Removing a file that is not there is not an error, so switching off twice succeeds.
    std::filesystem::remove(entry, error);
    if (error) {
      throw EAutostartError("Cannot remove " + entry.string() + ": " + error.message());
    }
    return;
  }
  try {
    EnsurePrivateFolder(entry.parent_path());
    WriteFileAtomically(entry, AutostartEntry(executable), 0644);
  } catch (const std::exception& e) {
    // Failures of folder creation and of the write are wrapped alike, so callers catch one type.
    throw EAutostartError(std::string("Cannot write the autostart entry: ") + e.what());
  }
}

}  // namespace velloran
