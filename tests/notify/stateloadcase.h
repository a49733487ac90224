// Loading a state file whose bytes a test lays out: one table of cases per
// file kind, one check for all of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify/statefile.h"
#include "support/tempdir.h"

namespace velloran::testkit {

struct LoadCase {
  const char* name;
  std::string bytes;
  bool file_exists;
  StateFileLoad outcome;   // when no error is expected
  const char* error_part;  // nullptr: no error
  std::vector<std::string> keys;
};

template <class List>
std::vector<std::string> ListKeys(const List& list) {
  std::vector<std::string> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Key(i));
  return keys;
}

// Writes the case's bytes as `file_name` (unless the case has no file),
// loads them with `read` and checks the outcome or the error (which names
// the file), the keys loaded and that loading left the file as it was.
template <class List, class Read>
void CheckStateFileLoad(const LoadCase& c, const char* file_name, const Read& read) {
  TempDir dir;
  const std::filesystem::path file = dir / file_name;
  if (c.file_exists) WriteFileBytes(file, c.bytes);
  List list;

  if (c.error_part == nullptr) {
    EXPECT_EQ(read(file, list), c.outcome);
  } else {
    try {
      read(file, list);
      ADD_FAILURE() << "no error raised";
    } catch (const EStateFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error_part), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ListKeys(list), c.keys);
  if (c.file_exists) {
    EXPECT_EQ(ReadFileBytes(file), c.bytes) << "loading never changes the file";
  }
}

}  // namespace velloran::testkit
