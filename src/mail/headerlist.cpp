/*
 * Stores a message's header lines. A header is its first line "Name: value" plus the continuation
 * lines after it that begin with a space or tab. Find locates a header's first line by
 * case-insensitive name, and EndOfHeader extends that over its continuations. SetValue replaces
 * that span with lines built by SingleLineHeaderValue and FoldHeaderLine, and Value joins them
 * back.
 */
#include "mail/headerlist.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velloran {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsFoldBlank(char c) { return c == ' ' || c == '\t'; }

bool IsContinuation(std::string_view line) { return !line.empty() && IsFoldBlank(line.front()); }

std::string TrimTrailing(std::string_view line) {
  // Tab is a control byte, so trailing tabs go too.
  while (!line.empty() &&
         (line.back() == ' ' || IsControl(static_cast<unsigned char>(line.back())))) {
    line.remove_suffix(1);
  }
  return std::string(line);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A line without a colon yields the whole line as its name.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find(':')); }

void CheckHeaderName(std::string_view name) {
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && c != ':';
  });
  if (!valid) throw std::invalid_argument("invalid header name: " + std::string(name));
}

// Breaks the text into pieces as the folding rule says, joined by CR LF and
// a leading space.
std::string FoldedText(std::string_view text) {
  std::string out;
  size_t piece_start = 0;
  size_t break_point = std::string_view::npos;
  size_t column = 0;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (IsFoldBlank(c) && !quoted) {
      break_point = i;
    }
    ++column;
    // A blank at the piece's first position would leave an empty piece, so it is not a break
    // point.
    const bool can_break = break_point != std::string_view::npos && break_point > piece_start;
    // With no blank seen yet, the first later blank sets break_point and breaks at once. After an
    // unmatched quote, nothing further breaks.
    if (column > kHeaderFoldLength && can_break && !quoted) {
      out.append(text.substr(piece_start, break_point + 1 - piece_start));
      size_t next = break_point + 1;
      while (next < text.size() &&
             (IsFoldBlank(text[next]) || text[next] == '\r' || text[next] == '\n')) {
        ++next;
      }
      // Blanks or line ends at the very end are dropped rather than starting an empty
      // continuation.
      if (next == text.size()) return out;
      out += "\r\n ";
      piece_start = next;
      break_point = std::string_view::npos;
      column = 1;  // the leading space
      i = next;    // the blanks skipped hold no quote, so the quoted state is unchanged
      continue;
    }
    ++i;
  }
  out.append(text.substr(piece_start));
  return out;
}

}  // namespace

std::string SingleLineHeaderValue(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  }
  return out;
}

std::vector<std::string> FoldHeaderLine(std::string_view line) {
  // A short line skips folding but is still cut at CR LF and trimmed.
  const std::string folded =
      line.size() <= kHeaderFoldLength ? std::string(line) : FoldedText(line);
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = folded.find("\r\n", start);
    // When `end` is npos, the substring runs to the end of the text.
    std::string piece = TrimTrailing(std::string_view(folded).substr(start, end - start));
    if (!piece.empty()) lines.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

void THeaderList::SetValue(std::string_view name, std::string_view value) {
  CheckHeaderName(name);
  size_t index = Find(name);
  if (value.empty()) {
    if (index < lines_.size()) {
      lines_.erase(lines_.begin() + index, lines_.begin() + EndOfHeader(index));
    }
    return;
  }
  // An empty placeholder line (never a continuation) lets one erase handle both cases. If the
  // header is absent, EndOfHeader(index) is index + 1, which removes just the placeholder before
  // the insert. Only the first occurrence is replaced, and later duplicates stay.
  if (index == lines_.size()) lines_.emplace_back();
  lines_.erase(lines_.begin() + index, lines_.begin() + EndOfHeader(index));
  std::string line(name);
  line += ": ";
  line += SingleLineHeaderValue(value);
  std::vector<std::string> folded = FoldHeaderLine(line);
  lines_.insert(lines_.begin() + index, folded.begin(), folded.end());
}

void THeaderList::Append(const THeaderList& other) {
  lines_.insert(lines_.end(), other.lines_.begin(), other.lines_.end());
}

std::string THeaderList::Value(std::string_view name) const {
  const size_t index = Find(name);
  if (index == lines_.size()) return {};
  std::string value = lines_[index].substr(lines_[index].find(':') + 1);
  for (size_t i = index + 1; i < EndOfHeader(index); ++i) {
    value += ' ';
    // Skips each continuation's first character, its fold blank, and joins with one space.
    value.append(lines_[i], 1);
  }
  // Only leading spaces are removed. Trailing text is kept.
  const size_t first = value.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : value.substr(first);
}

bool THeaderList::Contains(std::string_view name) const { return Find(name) < lines_.size(); }

size_t THeaderList::Find(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Continuation lines are skipped, so text such as "X:" inside a folded value is never taken
    // for a header.
    if (!IsContinuation(lines_[i]) && EqualsIgnoreCase(NameOf(lines_[i]), name)) return i;
  }
  return lines_.size();
}

size_t THeaderList::EndOfHeader(size_t start) const {
  size_t end = start + 1;
  while (end < lines_.size() && IsContinuation(lines_[end])) ++end;
  return end;
}

}  // namespace velloran
