/*
 * Checks that TInstanceLock::Acquire lets only one holder at a time take a folder's lock, frees it
 * when the holder goes out of scope, and throws std::system_error when the path is a file.
 */
#include "app/instancelock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/tempdir.h"

namespace velloran {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenItEnds) {
  testkit::TempDir dir;
  {
    std::optional<TInstanceLock> first = TInstanceLock::Acquire(dir.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(TInstanceLock::Acquire(dir.path()).has_value()) << "held by the first";
    struct stat status {};
    ASSERT_EQ(::stat((dir / kInstanceLockName).c_str(), &status), 0);
    // Masking keeps only the permission bits, and 0600 means read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(TInstanceLock::Acquire(dir.path()).has_value()) << "released with its holder";
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileIsAnError) {
  testkit::TempDir dir;
  testkit::WriteFileBytes(dir / "file", "");
  EXPECT_THROW(TInstanceLock::Acquire(dir / "file"), std::system_error);
}

}  // namespace
}  // namespace velloran
