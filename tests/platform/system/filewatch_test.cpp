// The watch of the settings file: every way another program changes the
// file is seen, and nothing else of its folder counts.
#include "platform/system/filewatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::TempDir;
using testkit::WriteFileBytes;

// True when the watch reports the file within a second (the events of one
// change may come in parts: each is read as it comes).
bool Reported(TFileWatch& watch) {
  for (int i = 0; i < 20; ++i) {
    pollfd ready{watch.fd(), POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0 && watch.FileChanged()) return true;
  }
  return false;
}

// Nothing waits after the change: no event about the file stays behind.
bool Quiet(TFileWatch& watch) {
  pollfd ready{watch.fd(), POLLIN, 0};
  return ::poll(&ready, 1, 100) == 0 || !watch.FileChanged();
}

TEST(FileWatch, SeesWritesRenamesAndRemovalsOfTheFileOnly) {
  TempDir dir;
  const std::filesystem::path file = dir / "config" / "user.reg";
  TFileWatch watch(file);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config")) << "the folder is made";

  WriteFileBytes(dir / "config" / "user.reg.tmp", "new");
  EXPECT_TRUE(Quiet(watch)) << "another file of the folder";
  std::filesystem::rename(dir / "config" / "user.reg.tmp", file);
  EXPECT_TRUE(Reported(watch)) << "a save's rename over the file";
  EXPECT_TRUE(Quiet(watch));

  {
    std::ofstream in_place(file, std::ios::app);
    in_place << "more";
  }
  EXPECT_TRUE(Reported(watch)) << "written in place";

  std::filesystem::remove(file);
  EXPECT_TRUE(Reported(watch)) << "removed";
  WriteFileBytes(dir / "config" / "other.reg", "x");
  EXPECT_TRUE(Quiet(watch));
}

TEST(FileWatch, ALinkedFileIsWatchedWhereItLives) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles");
  std::filesystem::create_directories(dir / "config");
  WriteFileBytes(dir / "dotfiles" / "velloran.reg", "old");
  std::filesystem::create_symlink(dir / "dotfiles" / "velloran.reg", dir / "config" / "user.reg");
  TFileWatch watch(dir / "config" / "user.reg");
  WriteFileBytes(dir / "dotfiles" / "velloran.reg", "new");
  EXPECT_TRUE(Reported(watch));
}

}  // namespace
}  // namespace velloran
