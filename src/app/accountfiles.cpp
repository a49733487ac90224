/*
 * Parses three text formats without running anything: GLib-style key files, Thunderbird's prefs.js
 * statements and JSON values. prefs.js and JSON share one Cursor, which walks a string_view one
 * character at a time and undoes string escapes into UTF-8 through AppendUtf8. Key files are
 * instead split on newlines and trimmed. A key file stops at its first bad line and keeps no
 * groups, while prefs.js records the first bad statement, skips its line and reads on.
 */
#include "app/accountfiles.h"

#include <cctype>
#include <cstdint>

namespace velloran {
namespace {

// Only these five ASCII characters count as blank, whatever the locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Returns a view into the caller's text, so it is valid only while that text lives.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string LineError(size_t line, const std::string& why) {
  return "line " + std::to_string(line) + ": " + why;
}

// Picks 1 to 4 bytes by the code point's range; 0xE9 is below 0x800, so it becomes 0xC0|(0xE9>>6)
// = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// --- key files -------------------------------------------------------------

// What the escapes \n, \t and \r, common to every format read here, stand
// for; nothing for another letter.
std::optional<char> LineEscape(char letter) {
  // Returning nothing lets each caller choose what an unknown letter means: GLib and JavaScript
  // keep it, JSON refuses it.
  switch (letter) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    default:
      return std::nullopt;
  }
}

// \s becomes a space, and any other escaped character stands for itself: a\sb becomes "a b", and
// a\\b becomes a\b.
std::string GlibUnescaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash that is the value's last character has nothing to escape and is kept as is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    if (next == 's') {
      out += ' ';
    } else {
      out += LineEscape(next).value_or(next);
    }
  }
  return out;
}

// --- a cursor over a text, for prefs.js and JSON ----------------------------

class Cursor {
 public:
  // Holds only a view, so the text must outlive the cursor.
  explicit Cursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ == text_.size(); }
  // At the end, Peek and Take return '\0', which a NUL inside the text also gives; TakeString
  // tells the two apart with AtEnd.
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  char Take() { return AtEnd() ? '\0' : text_[at_++]; }
  size_t Position() const { return at_; }
  void MoveTo(size_t at) { at_ = at; }
  std::string_view Rest() const { return text_.substr(at_); }

  // substr clamps, so a word longer than the rest simply fails to match and the cursor stays put.
  bool TakeIf(std::string_view word) {
    if (Rest().substr(0, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++at_;
  }

  // Blanks and JavaScript comments.
  void SkipBlanksAndComments() {
    // Loops because blanks and comments may alternate. A '#' is a comment only as a line's very
    // first character: in "  #x" the blanks are skipped first, the character before '#' is a
    // space, and the line is read as code.
    for (;;) {
      SkipBlanks();
      if (TakeIf("//")) {
        while (!AtEnd() && Peek() != '\n') ++at_;
      } else if (TakeIf("/*")) {
        const size_t end = text_.find("*/", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (Peek() == '#' && (at_ == 0 || text_[at_ - 1] == '\n')) {
        while (!AtEnd() && Peek() != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  // The 1-based line of the position.
  size_t Line() const {
    // Counts the newlines before the position, so each call costs time in proportion to it;
    // ParsePrefs calls it only for its first error.
    size_t line = 1;
    for (size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n' ? 1 : 0;
    return line;
  }

  // `count` hex digits as a number; nothing when they are not there.
  std::optional<std::uint32_t> TakeHex(int count) {
    // Take consumes even the failing character, so after a failure the cursor is past it and
    // callers abandon the whole string. "4a" gives 4*16+10 = 74.
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = Take();
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(
                               std::isdigit(static_cast<unsigned char>(c))
                                   ? c - '0'
                                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
  }

  // A \u escape's code point, a surrogate pair joined; nothing when bad.
  std::optional<std::uint32_t> TakeUnicodeEscape() {
    std::optional<std::uint32_t> code = TakeHex(4);
    if (!code) return std::nullopt;
    if (*code >= 0xD800 && *code < 0xDC00 && TakeIf("\\u")) {
      const std::optional<std::uint32_t> low = TakeHex(4);
      if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
      return 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (*code >= 0xD800 && *code < 0xE000) return std::nullopt;
    return code;
  }

  // A quoted string (with `quote` at the cursor), its escapes undone;
  // nothing when it does not end on its line or an escape is bad.
  // `javascript` takes JavaScript's escapes, else JSON's.
  std::optional<std::string> TakeString(char quote, bool javascript) {
    // Consumes the opening quote, which each caller has checked is `quote`.
    Take();
    std::string out;
    for (;;) {
      const char c = Take();
      // Only a '\0' at the end means the string never closed; a NUL with more text after it is
      // kept as a character.
      if (c == '\0' && AtEnd()) return std::nullopt;
      if (c == quote) return out;
      if (c == '\n') {
        MoveTo(Position() - 1);
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // At the end `e` is '\0': JSON then fails in the default case, and JavaScript is stopped by
      // the check there.
      const char e = Take();
      if (const std::optional<char> line = LineEscape(e)) {
        out += *line;
        continue;
      }
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          const std::optional<std::uint32_t> code = TakeUnicodeEscape();
          if (!code) return std::nullopt;
          AppendUtf8(out, *code);
          break;
        }
        case 'x': {
          // \x is JavaScript's only. Its two digits give a code point below 0x100, so \xe9 is
          // appended as two UTF-8 bytes.
          if (!javascript) return std::nullopt;
          const std::optional<std::uint32_t> code = TakeHex(2);
          if (!code) return std::nullopt;
          AppendUtf8(out, *code);
          break;
        }
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        default:
          // A backslash before a newline is refused, since strings here never span lines. JSON
          // also refuses \' and every other unlisted escape.
          if (!javascript || e == '\0' || e == '\n') return std::nullopt;
          out += e;  // JavaScript keeps the character of an unknown escape
          break;
      }
    }
  }

  // A number's text (JSON's form, which prefs.js numbers also take).
  std::optional<std::string> TakeNumber() {
    // Keeps the number's text, not its value: "-1.5e3" is taken whole, while "-", "1." and "1e"
    // fail.
    const size_t start = at_;
    TakeIf("-");
    const auto digits = [this] {
      const size_t from = at_;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) ++at_;
      return at_ > from;
    };
    if (!digits()) return std::nullopt;
    if (TakeIf(".") && !digits()) return std::nullopt;
    if (Peek() == 'e' || Peek() == 'E') {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      if (!digits()) return std::nullopt;
    }
    return std::string(text_.substr(start, at_ - start));
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// --- prefs.js --------------------------------------------------------------

// One user_pref(...) statement after its opening "user_pref(": its name and
// value, or why it cannot be read.
bool ReadPref(Cursor& in, std::string& name, std::string& value, std::string& why) {
  // The name may be single or double quoted. The value is kept as text, so true is "true" and 42
  // is "42".
  in.SkipBlanksAndComments();
  if (in.Peek() != '"' && in.Peek() != '\'') {
    why = "the preference's name is not a quoted string";
    return false;
  }
  const std::optional<std::string> quoted_name = in.TakeString(in.Peek(), true);
  if (!quoted_name) {
    why = "the preference's name is not a complete string";
    return false;
  }
  in.SkipBlanksAndComments();
  if (in.Take() != ',') {
    why = "no ',' after the name of " + *quoted_name;
    return false;
  }
  in.SkipBlanksAndComments();
  std::optional<std::string> text;
  if (in.Peek() == '"' || in.Peek() == '\'') {
    text = in.TakeString(in.Peek(), true);
  } else if (in.TakeIf("true")) {
    text = "true";
  } else if (in.TakeIf("false")) {
    text = "false";
  } else {
    text = in.TakeNumber();
  }
  if (!text) {
    why = "the value of " + *quoted_name + " is not a string, number, true or false";
    return false;
  }
  in.SkipBlanksAndComments();
  if (!in.TakeIf(")")) {
    why = "no ')' after the value of " + *quoted_name;
    return false;
  }
  in.SkipBlanksAndComments();
  // The closing semicolon is optional; a statement without one still counts.
  in.TakeIf(";");
  name = *quoted_name;
  value = *text;
  return true;
}

// Moves past the rest of the line.
void SkipLine(Cursor& in) {
  // Consumes the newline too, so the next read starts on the following line.
  while (!in.AtEnd() && in.Take() != '\n') {
  }
}

// --- JSON ------------------------------------------------------------------

std::optional<JsonValue> TakeJson(Cursor& in, int depth) {
  // Nesting deeper than 32 levels below the top fails the whole value, which bounds the recursion.
  if (depth > 32) return std::nullopt;
  in.SkipBlanks();
  JsonValue value;
  const char c = in.Peek();
  if (c == '"') {
    std::optional<std::string> text = in.TakeString('"', false);
    if (!text) return std::nullopt;
    value.kind = JsonValue::Kind::kString;
    value.text = std::move(*text);
  } else if (c == '[' || c == '{') {
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    value.kind = object ? JsonValue::Kind::kObject : JsonValue::Kind::kArray;
    in.Take();
    in.SkipBlanks();
    if (in.Peek() == close) {
      in.Take();
      return value;
    }
    for (;;) {
      if (object) {
        in.SkipBlanks();
        // An object's key is read and dropped; its values are told apart only by their position in
        // `items`.
        if (in.Peek() != '"' || !in.TakeString('"', false)) return std::nullopt;
        in.SkipBlanks();
        if (in.Take() != ':') return std::nullopt;
      }
      std::optional<JsonValue> item = TakeJson(in, depth + 1);
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
      in.SkipBlanks();
      const char next = in.Take();
      if (next == close) return value;
      // After ',' another item must follow, so a trailing comma such as [1,] fails.
      if (next != ',') return std::nullopt;
    }
  } else if (in.TakeIf("null")) {
    value.kind = JsonValue::Kind::kNull;
  } else if (in.TakeIf("true")) {
    value.kind = JsonValue::Kind::kBool;
    value.text = "true";
  } else if (in.TakeIf("false")) {
    value.kind = JsonValue::Kind::kBool;
    value.text = "false";
  } else {
    // Anything else must be a number; an empty or stray character fails here.
    std::optional<std::string> number = in.TakeNumber();
    if (!number) return std::nullopt;
    value.kind = JsonValue::Kind::kNumber;
    value.text = std::move(*number);
  }
  return value;
}

}  // namespace

// A missing key and an empty value both give ""; Has tells them apart.
std::string KeyGroup::Get(const std::string& key) const {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

// When a group name repeats, the first group found is returned.
const KeyGroup* KeyFile::Find(const std::string& name) const {
  for (const KeyGroup& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

KeyFile ParseKeyFile(std::string_view text, bool glib_escapes, bool semicolon_comments) {
  KeyFile file;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline is taken whole, because find gives npos.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counts every line, blank and comment lines included, so an error names the file's own line.
    ++number;
    if (line.empty() || line.front() == '#' || (semicolon_comments && line.front() == ';')) {
      continue;
    }
    if (line.front() == '[') {
      // The size check refuses "[]", a group with an empty name.
      if (line.back() != ']' || line.size() < 3) {
        return KeyFile{{}, LineError(number, "a group name that does not end in ']'")};
      }
      // A repeated group name adds another group rather than merging into the first.
      file.groups.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const size_t equals = line.find('=');
    // Splits on the first '=', so a=b=c gives key a and value b=c; a line starting with '=' has no
    // key and fails.
    if (equals == std::string_view::npos || equals == 0) {
      return KeyFile{{}, LineError(number, "neither a group, a key=value nor a comment")};
    }
    if (file.groups.empty()) {
      return KeyFile{{}, LineError(number, "a key=value before the first group")};
    }
    const std::string_view raw = Trim(line.substr(equals + 1));
    // A repeated key in one group keeps its last value.
    file.groups.back().values[std::string(Trim(line.substr(0, equals)))] =
        glib_escapes ? GlibUnescaped(raw) : std::string(raw);
  }
  return file;
}

// A missing name gives "", as does an empty string value.
std::string Prefs::Get(const std::string& name) const {
  const auto found = values.find(name);
  return found == values.end() ? std::string() : found->second;
}

Prefs ParsePrefs(std::string_view text) {
  Prefs prefs;
  Cursor in(text);
  for (;;) {
    in.SkipBlanksAndComments();
    if (in.AtEnd()) break;
    const size_t start = in.Position();
    std::string why;
    // Plain pref(...) statements are read too; a word that merely starts with "pref" fails at the
    // '(' check.
    if (!in.TakeIf("user_pref") && !in.TakeIf("pref")) {
      why = "not a user_pref(...) statement";
    } else {
      in.SkipBlanks();
      std::string name, value;
      if (!in.TakeIf("(")) {
        why = "no '(' after user_pref";
      } else if (ReadPref(in, name, value, why)) {
        // `order` keeps a name where it first appeared; a later statement of the same name only
        // replaces its value.
        if (prefs.values.count(name) == 0) prefs.order.push_back(name);
        prefs.values[name] = std::move(value);
        continue;
      }
    }
    // Rewinds so Line() names the line where the statement began. Only the first error is kept,
    // and the rest of that line is skipped; further lines of the same broken statement then fail
    // one by one without being recorded.
    in.MoveTo(start);
    if (prefs.error.empty()) prefs.error = LineError(in.Line(), why);
    SkipLine(in);
  }
  return prefs;
}

std::optional<JsonValue> ParseJson(std::string_view text) {
  Cursor in(text);
  std::optional<JsonValue> value = TakeJson(in, 0);
  in.SkipBlanks();
  // Text after the value, as in "1 2", fails the whole parse.
  if (!value || !in.AtEnd()) return std::nullopt;
  return value;
}

}  // namespace velloran
