// Header lines of a message: each header is a line "Name: value", folded
// into continuation lines that begin with a blank when longer than 78
// characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// The longest header line the folding aims for.
inline constexpr size_t kHeaderFoldLength = 78;

// The value as one line: CR, LF and every other control character (bytes
// 0x00 to 0x1F and 0x7F) become blanks, so that no value can end the header
// block or start a header of its own.
std::string SingleLineHeaderValue(std::string_view value);

// Folds one header line. A line of at most 78 characters stays whole.
// Otherwise it is broken after the last blank (space or tab, outside a
// double-quoted stretch) before the column passes 78, or at the first such
// blank after that; the blanks after a break are dropped and each
// continuation line begins with one space. A line with no such blank stays
// whole however long. The result is cut at CR LF; trailing blanks and control
// characters are removed from every line, and lines left empty are dropped.
std::vector<std::string> FoldHeaderLine(std::string_view line);

class THeaderList {
 public:
  // Sets the header `name` (compared without regard to case) to the value
  // made single-line and folded, in the place of its first occurrence or at
  // the end; an empty value removes the header. Raises std::invalid_argument
  // for a name that is empty or holds a colon, a blank or a control
  // character.
  void SetValue(std::string_view name, std::string_view value);

  // Appends every line of another list, as it stands.
  void Append(const THeaderList& other);

  // The value of the first header `name`, continuation lines joined with a
  // blank; empty when there is none.
  std::string Value(std::string_view name) const;
  bool Contains(std::string_view name) const;

  const std::vector<std::string>& Lines() const { return lines_; }
  bool Empty() const { return lines_.empty(); }
  void Clear() { lines_.clear(); }

 private:
  // Index of the first line starting header `name`, or the line count.
  size_t Find(std::string_view name) const;
  // Index after the header starting at `start` and its continuation lines.
  size_t EndOfHeader(size_t start) const;

  std::vector<std::string> lines_;
};

}  // namespace velloran
