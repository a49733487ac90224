// The text formats of the configuration files other programs keep their
// accounts in, read without running anything: key files (Evolution, GNOME
// Online Accounts, Thunderbird's profiles.ini), Thunderbird's prefs.js and
// the JSON values of vdirsyncer's configuration. Each parser takes the
// whole text and never raises; what it cannot read is said in `error`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// One [group] of a key file, with its key=value lines.
struct KeyGroup {
  std::string name;
  std::map<std::string, std::string> values;

  // The value of `key`; empty when the group has none.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const { return values.count(key) != 0; }
};

struct KeyFile {
  std::vector<KeyGroup> groups;  // in file order
  // Empty when the whole text was read; else "line N: why", and `groups`
  // holds nothing (a key file is taken whole or not at all).
  std::string error;

  // The first group called `name`; nullptr when there is none.
  const KeyGroup* Find(const std::string& name) const;
};

// A key file: "[group]" lines, "key=value" lines (blanks around the '='
// dropped), blank lines and comments ('#', and ';' too when `semicolon_comments`).
// With `glib_escapes` the escapes \s \n \t \r \\ of the values are undone
// as GLib writes them. A key=value before any group, or a line that is
// none of these, is an error.
KeyFile ParseKeyFile(std::string_view text, bool glib_escapes, bool semicolon_comments);

// Thunderbird's prefs.js: user_pref("name", value); statements, value a
// JavaScript string (its escapes undone), a number, true or false (kept as
// their text). Comments (// and /* */) and blank lines are skipped.
struct Prefs {
  std::map<std::string, std::string> values;
  // The names in the order they appear.
  std::vector<std::string> order;
  // "line N: why" for the first statement that could not be read (the
  // others are still read); empty when all were.
  std::string error;

  std::string Get(const std::string& name) const;
};

Prefs ParsePrefs(std::string_view text);

// A JSON value, as vdirsyncer's configuration writes its values.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  // A string's text (escapes undone), a number's or a boolean's text.
  std::string text;
  // An array's items; an object's values (their names are not kept).
  std::vector<JsonValue> items;
};

// `text` as one JSON value (blanks around it allowed); nothing when it is
// not one.
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace velloran
