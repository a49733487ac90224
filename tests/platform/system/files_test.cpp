// Opening, writing and cleaning up the program's files when what lies at a
// path is not what the program left there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/atomicfile.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/folders.h"
#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// One open attempt: make builds what lies at the path, flags go to OpenRegularFile, and expected
// is its return value.
struct OpenCase {
  const char* name;
  void (*make)(const std::filesystem::path& path);
  int flags;
  int expected;  // 0, an errno or kNotRegularFile
};
using testkit::PrintTo;

class OpenRegular : public ::testing::TestWithParam<OpenCase> {};

// A FIFO without a writer would hold a blocking open for ever; each case
// returns at once.
TEST_P(OpenRegular, OnlyRegularFilesOpenAndNothingBlocks) {
  TempDir dir;
  const std::filesystem::path path = dir / "NOTIFY.CLD";
  GetParam().make(path);
  TFileDescriptor fd;
  // OpenRegularFile returns 0, an errno or kNotRegularFile, and the next check requires fd to be
  // valid only when it returned 0.
  EXPECT_EQ(OpenRegularFile(path, GetParam().flags, fd), GetParam().expected);
  EXPECT_EQ(fd.valid(), GetParam().expected == 0);
}

void MakeFile(const std::filesystem::path& p) { WriteFileBytes(p, "data"); }
void MakeFifo(const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }
void MakeFolder(const std::filesystem::path& p) { std::filesystem::create_directory(p); }
void MakeLinkToFile(const std::filesystem::path& p) {
  WriteFileBytes(p.string() + ".real", "data");
  // The link's target is just the file name plus ".real", a relative path that resolves inside the
  // same temporary folder.
  std::filesystem::create_symlink(p.filename().string() + ".real", p);
}
void MakeLinkToFifo(const std::filesystem::path& p) {
  ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(p.filename().string() + ".fifo", p);
}
void MakeNothing(const std::filesystem::path&) {}

// O_NOFOLLOW is honoured, giving ELOOP on a link. A read-only open of a FIFO is refused as not
// regular instead of waiting for a writer. ENXIO is what POSIX gives a non-blocking write-only
// open of a FIFO with no reader, so that case also returns at once.
INSTANTIATE_TEST_SUITE_P(
    PathHolds, OpenRegular,
    ::testing::Values(OpenCase{"RegularFile", MakeFile, O_RDONLY, 0},
                      OpenCase{"LinkToARegularFile", MakeLinkToFile, O_RDONLY, 0},
                      OpenCase{"LinkNotFollowedWhenAsked", MakeLinkToFile, O_RDONLY | O_NOFOLLOW,
                               ELOOP},
                      OpenCase{"Fifo", MakeFifo, O_RDONLY, kNotRegularFile},
                      OpenCase{"LinkToAFifo", MakeLinkToFifo, O_RDONLY, kNotRegularFile},
                      OpenCase{"FifoForAppending", MakeFifo, O_WRONLY | O_APPEND, ENXIO},
                      OpenCase{"Folder", MakeFolder, O_RDONLY, kNotRegularFile},
                      OpenCase{"Nothing", MakeNothing, O_RDONLY, ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenRegular, TheErrorTextSaysWhatIsWrong) {
  // kNotRegularFile has its own text, while a real errno gets the system's message for it, as
  // ENOENT shows.
  EXPECT_EQ(FileErrorText(kNotRegularFile), "not a regular file");
  EXPECT_EQ(FileErrorText(ENOENT), "No such file or directory");
}

// Both files removed have a leading dot, a name, a dot, six letters or digits and ".tmp".
TEST(StaleTemporaries, OnlyTheAtomicWritersLeftoversGo) {
  TempDir dir;
  for (const char* name : {".NOTIFY.CLD.a1B2c3.tmp", ".user.reg.ZZZZZZ.tmp"}) {
    WriteFileBytes(dir / name, "half a save");
  }
  // Each of these is kept: no leading dot, a leading dot but no six-character part, only five
  // characters, or a hyphen among the six.
  for (const char* name : {"NOTIFY.CLD", ".hidden", "notes.tmp", ".x.tmp", ".NOTIFY.CLD.a1B2c.tmp",
                           ".NOTIFY.CLD.a1-2c3.tmp"}) {
    WriteFileBytes(dir / name, "keep");
  }
  // A folder matching the pattern also stays, so the name alone is not enough for removal.
  std::filesystem::create_directory(dir / ".folder.abcdef.tmp");
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 2);
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++left;
    if (entry.is_regular_file()) {
      EXPECT_NE(ReadFileBytes(entry.path()), "half a save");
    }
  }
  // The six kept files plus the folder make 7, and the loop has already checked that no survivor
  // holds a leftover's text.
  EXPECT_EQ(left, 7);
}

TEST(StaleTemporaries, ASaveUnderWayInAnyProcessKeepsItsFile) {
  TempDir dir;
  WriteFileBytes(dir / ".NOTIFY.CLD.a1B2c3.tmp", "a save under way");
  // What WriteFileAtomically holds while it writes.
  TFileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  // A shared flock on the folder stands for a save in progress in some process. While it is held
  // nothing is removed; once the descriptor closes the lock is gone, and the leftover goes.
  ASSERT_EQ(::flock(folder.get(), LOCK_SH), 0);
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / ".NOTIFY.CLD.a1B2c3.tmp"));
  folder.Close();
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
}

TEST(StaleTemporaries, AWriterLeavesNoneOfItsOwn) {
  TempDir dir;
  // A finished atomic write leaves no temporary file, so the sweep finds nothing and the target
  // keeps the new bytes.
  WriteFileAtomically(dir / "NOTIFY.CLD", "new");
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "NOTIFY.CLD"), "new");
}

TEST(FileBehindLinks, FollowsAChainOfRelativeAndAbsoluteLinks) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dotfiles");
  // user.reg points by a relative path to dotfiles/middle.reg, which points by an absolute path to
  // real.reg, a file never created.
  std::filesystem::create_symlink("dotfiles/middle.reg", dir / "user.reg");
  std::filesystem::create_symlink(dir / "dotfiles" / "real.reg", dir / "dotfiles" / "middle.reg");
  EXPECT_EQ(FileBehindLinks(dir / "user.reg"), dir / "dotfiles" / "real.reg")
      << "the end of the chain need not exist yet";
  // A path that is not a link, and does not exist, comes back unchanged.
  EXPECT_EQ(FileBehindLinks(dir / "plain.reg"), dir / "plain.reg");
}

TEST(FileBehindLinks, ALoopIsAnError) {
  TempDir dir;
  std::filesystem::create_symlink("b", dir / "a");
  std::filesystem::create_symlink("a", dir / "b");
  // a points to b and b points to a, and resolving them throws EFileWriteError.
  EXPECT_THROW(FileBehindLinks(dir / "a"), EFileWriteError);
}

TEST(OwnFolder, AFolderOthersMayWriteInIsRefusedWithAClearText) {
  TempDir dir;
  const std::filesystem::path state = dir / "velloran";
  EnsureOwnPrivateFolder(state);
  EXPECT_NO_THROW(RequireOwnFolder(state));
  // 0770 gives the group write access, 0703 gives others write access, and 0777 gives both. Each
  // must throw EUnsafeFolder, with a text that names the problem and the chmod command that
  // removes those bits.
  for (const mode_t mode : {0770, 0703, 0777}) {
    ASSERT_EQ(::chmod(state.c_str(), mode), 0);
    try {
      RequireOwnFolder(state);
      ADD_FAILURE() << "mode " << std::oct << mode << " accepted";
    } catch (const EUnsafeFolder& e) {
      EXPECT_NE(std::string(e.what()).find("can be written by other users"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("chmod go-w " + state.string()), std::string::npos);
    }
  }
}

TEST(OwnFolder, AFolderOfAnotherUserIsRefused) {
  // Giving a folder to another user needs root, so the test is skipped without it.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  EXPECT_THROW(RequireOwnFolder(dir.path()), EUnsafeFolder);
  // Ownership goes back to root, the user the test runs as here, before TempDir removes the
  // folder.
  ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace velloran
