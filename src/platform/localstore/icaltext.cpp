/*
 * Splits iCalendar text into logical lines, finds the item components that stand at the top or
 * directly in a VCALENDAR, and edits a component by replacing only the byte ranges of its changed
 * property lines. EditComponent runs that path: SplitLines, then ItemComponentsOf, then Addressed,
 * then Edited for each edit, and finally applies the replacements from the end of the text
 * backwards. ICalendarForParsing makes a single separate pass over the physical lines. It feeds
 * ICalLimitCheck for the size and nesting limits and refolds overlong lines. WithCount rewrites
 * one part of an RRULE value.
 */
#include "platform/localstore/icaltext.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/localstore/inputlimits.h"

namespace velloran {
namespace {

// One content line, its folded continuation lines joined.
struct LogicalLine {
  std::size_t begin = 0;  // offset of its first physical line
  std::size_t end = 0;    // offset after its last line break
  std::string content;    // unfolded, without the line break
  std::string ending;     // "\r\n", "\n", or "" at the end of the text
};

// A CR just before LF goes into the ending, not the content. A continuation drops its single
// leading blank and takes over the end and ending of the logical line. For example, "SUMMARY:a\r\n
// b\r\n" gives one line with content "SUMMARY:ab", begin 0 and end 15, so a replacement covers
// both physical lines.
std::vector<LogicalLine> SplitLines(const std::string& text) {
  std::vector<LogicalLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t newline = text.find('\n', pos);
    const std::size_t next = newline == std::string::npos ? text.size() : newline + 1;
    std::size_t content_end = newline == std::string::npos ? text.size() : newline;
    std::string ending = newline == std::string::npos ? "" : "\n";
    if (content_end > pos && text[content_end - 1] == '\r') {
      --content_end;
      ending = "\r" + ending;
    }
    const std::string_view physical(text.data() + pos, content_end - pos);
    // An empty physical line, or a blank-led first line, starts a logical line of its own.
    if (!lines.empty() && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
      lines.back().content.append(physical.substr(1));
      lines.back().end = next;
      lines.back().ending = ending;
    } else {
      lines.push_back(LogicalLine{pos, next, std::string(physical), ending});
    }
    pos = next;
  }
  return lines;
}

std::string Upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

// With no ';' or ':' in the line, the whole content is taken as the name.
std::string NameOf(const std::string& content) {
  return Upper(std::string_view(content).substr(0, content.find_first_of(";:")));
}

// Where the value starts: after the first ':' outside a quoted parameter.
std::size_t ValueColon(const std::string& content) {
  // Each '"' toggles the quoted state, so in X;P="a:b":v the value colon is the one after the
  // closing quote.
  bool quoted = false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '"') quoted = !quoted;
    if (content[i] == ':' && !quoted) return i;
  }
  return std::string::npos;
}

std::string ValueOf(const std::string& content) {
  const std::size_t colon = ValueColon(content);
  return colon == std::string::npos ? std::string() : content.substr(colon + 1);
}

// The text without blanks and tabs at its ends ("BEGIN:VTODO " names a
// VTODO to libical as well).
std::string TrimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An item component of the text: its UID and the lines that are its own.
struct Component {
  std::string uid;
  bool overrides_an_occurrence = false;
  std::vector<std::size_t> own_lines;
};

std::vector<Component> ItemComponentsOf(const std::vector<LogicalLine>& lines,
                                        const std::string& name) {
  std::vector<Component> found;
  std::vector<std::string> open;
  std::optional<Component> current;
  std::size_t current_depth = 0;
  // `open` is a stack of BEGIN values, and END pops whatever is on top. A component's lines are
  // its own only at its depth, so lines of a VALARM inside it are excluded. A component still open
  // at the end of the text is never added. Overrides are dropped, so ordinals count only the
  // remaining components.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& content = lines[i].content;
    const std::string line_name = NameOf(content);
    if (line_name == "BEGIN") {
      const std::string begun = Upper(TrimmedBlanks(ValueOf(content)));
      if (!current && begun == name && (open.empty() || open.back() == "VCALENDAR")) {
        current.emplace();
        current_depth = open.size() + 1;
      }
      open.push_back(begun);
    } else if (line_name == "END") {
      if (!open.empty()) open.pop_back();
      if (current && open.size() < current_depth) {
        if (!current->overrides_an_occurrence) found.push_back(std::move(*current));
        current.reset();
      }
    } else if (current && open.size() == current_depth) {
      current->own_lines.push_back(i);
      // Only the first UID line counts.
      if (line_name == "UID" && current->uid.empty()) current->uid = ValueOf(content);
      if (line_name == "RECURRENCE-ID") current->overrides_an_occurrence = true;
    }
  }
  return found;
}

const Component* Addressed(const std::vector<Component>& components,
                           const ComponentAddress& address) {
  // A negative ordinal, or one past the end, falls back to the UID search.
  const bool in_range =
      address.ordinal >= 0 && address.ordinal < static_cast<int>(components.size());
  if (address.uid.empty()) return in_range ? &components[address.ordinal] : nullptr;
  if (in_range && components[address.ordinal].uid == address.uid) {
    return &components[address.ordinal];
  }
  for (const Component& c : components) {
    if (c.uid == address.uid) return &c;
  }
  return nullptr;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
std::string Folded(const std::string& content, const std::string& line_break) {
  std::string out;
  std::size_t pos = 0;
  std::size_t limit = 75;
  // Pieces hold 75, then 74, bytes of content. For 160 ASCII bytes the loop cuts at 75 and then at
  // 149, leaving 11 bytes. A cut on a UTF-8 continuation byte (10xxxxxx) moves back to the
  // character's lead byte. It stops at pos + 1, so each piece keeps at least one byte.
  while (content.size() - pos > limit) {
    std::size_t cut = pos + limit;
    while (cut > pos + 1 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80) --cut;
    out.append(content, pos, cut - pos);
    out += line_break;
    out += ' ';
    pos = cut;
    limit = 74;  // the leading blank counts
  }
  out.append(content, pos, std::string::npos);
  return out;
}

struct Replacement {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

std::optional<Replacement> Edited(const std::vector<LogicalLine>& lines, const Component& component,
                                  const PropertyEdit& edit) {
  const std::string wanted = Upper(edit.property);
  // Only the first own line with the property's name is edited. A line without a value colon makes
  // the whole edit fail.
  for (std::size_t index : component.own_lines) {
    const LogicalLine& line = lines[index];
    if (NameOf(line.content) != wanted) continue;
    const std::size_t colon = ValueColon(line.content);
    if (colon == std::string::npos) return std::nullopt;
    const std::string content =
        line.content.substr(0, colon + 1) + edit.value(line.content.substr(colon + 1));
    // The last line of a text without a line break folds with CRLF but keeps its empty ending.
    const std::string line_break = line.ending.empty() ? "\r\n" : line.ending;
    // The range spans every physical line of the old logical line, so its old folds are replaced
    // too.
    return Replacement{line.begin, line.end, Folded(content, line_break) + line.ending};
  }
  return std::nullopt;
}

// Measures the content lines of a text, one physical line at a time, against
// the limits of iCalendar input.
class ICalLimitCheck {
 public:
  void StartLine(std::string_view content) {
    // FinishLine runs first, so the previous logical line is counted before its head is cleared.
    FinishLine();
    length_ = 0;
    head_.clear();
    in_line_ = true;
    AddToLine(content);
  }
  void ContinueLine(std::string_view content) {
    // A continuation with no line before it is counted as a line of its own.
    if (!in_line_) return StartLine(content);
    AddToLine(content);
  }
  void FinishLine() {
    if (!in_line_) return;
    in_line_ = false;
    // The first 8 bytes of the head hold enough of the line to tell BEGIN and END from other
    // names.
    const std::string name = Upper(std::string_view(head_).substr(0, head_.find_first_of(";:")));
    if (name == "BEGIN") {
      if (++components_ > kMaxICalComponents) {
        throw EInputLimitError("the file holds more than " + std::to_string(kMaxICalComponents) +
                               " components");
      }
      if (++depth_ > kMaxICalNesting) {
        throw EInputLimitError("the file nests components more than " +
                               std::to_string(kMaxICalNesting) + " deep");
      }
    } else if (name == "END" && depth_ > 0) {
      // A stray END never drives the depth below zero, so it cannot make room for deeper nesting
      // later.
      --depth_;
    }
  }

 private:
  // Enough of a line's start for its name when it is BEGIN or END.
  static constexpr std::size_t kHeadLength = 8;

  void AddToLine(std::string_view content) {
    // length_ adds up the content of every physical line of a logical line, leading blanks
    // excluded. The limit therefore applies to the unfolded length, and it throws as soon as that
    // length goes over.
    length_ += content.size();
    if (length_ > kMaxICalLineBytes) {
      throw EInputLimitError("the file holds a line longer than " +
                             ByteLimitText(kMaxICalLineBytes));
    }
    if (head_.size() < kHeadLength) head_.append(content.substr(0, kHeadLength - head_.size()));
  }

  bool in_line_ = false;
  std::size_t length_ = 0;
  std::string head_;
  int depth_ = 0;
  std::size_t components_ = 0;
};

// Appends a physical line's content, folded into pieces of at most
// kParseFoldLength bytes (never right after a CR, which would join the line
// break).
void AppendFolded(std::string& out, std::string_view content, std::string_view line_break) {
  // Content of 10000 bytes without CRs comes out as pieces of 4096, 4096 and 1808. Each piece
  // after the first is preceded by the break and a blank, and the parser joins them back into the
  // same content.
  while (content.size() > kParseFoldLength) {
    std::size_t cut = kParseFoldLength;
    while (cut > 1 && content[cut - 1] == '\r') --cut;
    out.append(content.substr(0, cut));
    out.append(line_break);
    out += ' ';
    content.remove_prefix(cut);
  }
  out.append(content);
}

}  // namespace

std::string ICalendarForParsing(std::string_view text) {
  if (text.size() > kMaxICalFileBytes) {
    throw EInputLimitError("the file is larger than " + ByteLimitText(kMaxICalFileBytes));
  }
  std::string out;
  // Each fold adds at most three bytes: CR, LF and a blank.
  out.reserve(text.size() + text.size() / kParseFoldLength * 3);
  ICalLimitCheck check;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t newline = text.find('\n', pos);
    const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t content_end = newline == std::string_view::npos ? text.size() : newline;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    const std::string_view content = text.substr(pos, content_end - pos);
    const std::string_view ending = text.substr(content_end, next - content_end);
    // The blank is dropped before the check, matching what SplitLines removes. Empty lines reach
    // no check but are still copied.
    if (!content.empty() && (content[0] == ' ' || content[0] == '\t')) {
      check.ContinueLine(content.substr(1));
    } else if (!content.empty()) {
      check.StartLine(content);
    }
    // Folds use the line's own break. The last line, which has none, is folded with CRLF and then
    // gets its empty ending appended.
    AppendFolded(out, content, ending.empty() ? std::string_view("\r\n") : ending);
    out.append(ending);
    pos = next;
  }
  // The last logical line has no StartLine after it to count it.
  check.FinishLine();
  return out;
}

std::optional<std::string> EditComponent(const std::string& text, const ComponentAddress& address,
                                         const std::vector<PropertyEdit>& edits) {
  const std::vector<LogicalLine> lines = SplitLines(text);
  // The name is uppercased to match the uppercased BEGIN values.
  const std::vector<Component> components = ItemComponentsOf(lines, Upper(address.name));
  const Component* component = Addressed(components, address);
  if (component == nullptr) return std::nullopt;

  std::vector<Replacement> replacements;
  for (const PropertyEdit& edit : edits) {
    std::optional<Replacement> replacement = Edited(lines, *component, edit);
    // If any edit finds no property, the text is left without any of the edits.
    if (!replacement) return std::nullopt;
    replacements.push_back(std::move(*replacement));
  }
  // From the end backwards, so that earlier offsets stay valid.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.begin > b.begin; });
  std::string result = text;
  for (const Replacement& r : replacements) result.replace(r.begin, r.end - r.begin, r.text);
  return result;
}

std::string WithCount(const std::string& rule, int count) {
  std::string result;
  bool replaced = false;
  bool first = true;
  std::size_t pos = 0;
  // The parts are split at ';' and kept in order. Any part named COUNT, in any case, gets the new
  // number. For example, "FREQ=DAILY;count=5" with 3 gives "FREQ=DAILY;COUNT=3". When no COUNT
  // part exists, one is appended.
  while (pos <= rule.size()) {
    std::size_t end = rule.find(';', pos);
    if (end == std::string::npos) end = rule.size();
    std::string part = rule.substr(pos, end - pos);
    if (Upper(part.substr(0, part.find('='))) == "COUNT") {
      part = "COUNT=" + std::to_string(count);
      replaced = true;
    }
    if (!first) result += ';';
    result += part;
    first = false;
    pos = end + 1;
  }
  if (!replaced) result += ";COUNT=" + std::to_string(count);
  return result;
}

}  // namespace velloran
