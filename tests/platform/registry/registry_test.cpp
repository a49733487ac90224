/*
 * Checks that TRegistry keeps settings in a text file in the registry export format. Values
 * written under an open key are saved with each type encoded in that format, with file mode 0600,
 * and read back by type. Missing or mistyped values follow fixed rules, and other keys in the file
 * survive a save. A file that does not parse makes opening and writing fail and is left byte for
 * byte. Before reading, the path is checked: a link is followed and its target updated,
 * non-regular files, loops and oversized files are refused, and leftover temporaries are removed.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/casename.h"
#include "support/tempdir.h"

namespace velloran {
namespace {

using testkit::ReadFileBytes;
using testkit::TempDir;
using testkit::WriteFileBytes;

// Backslashes separate the key's parts. In the file the key appears under HKEY_CURRENT_USER.
constexpr const char* kKey = "Software\\Kelmorane\\Velloran";

TEST(Registry, RoundTripsEveryTypeInTheExportFormat) {
  TempDir dir;
  // The conf directory does not exist yet; the save creates it.
  const auto file = dir / "conf" / "user.reg";
  {
    // The file is read only after this scope has closed the key and destroyed the object.
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("Version", "01.01.00.005");
    // Quotes and backslashes are written escaped with a backslash.
    reg.WriteString("Quote", "say \"hi\" C:\\dir");
    reg.WriteString("Pass", "\x8c\x85");  // not printable UTF-8
    // A dword holds 32 bits in two's complement, so -50 is written as 2^32 - 50 = 0xffffffce.
    reg.WriteInteger("Top", -50);
    reg.WriteBool("MeetingNotify", true);
    // A date-time is stored as eight hex bytes and read back exactly.
    reg.WriteDateTime("EarlyTime", 7.0 / 24.0);
    reg.CloseKey();
  }
  const std::string text = ReadFileBytes(file);
  // The expected text is a header, a blank line, the key line, then one line per value in write
  // order, all ending in a bare LF.
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\n"
            "\"Version\"=\"01.01.00.005\"\n"
            "\"Quote\"=\"say \\\"hi\\\" C:\\\\dir\"\n"
            "\"Pass\"=hex(1):8c,85\n"
            "\"Top\"=dword:ffffffce\n"
            "\"MeetingNotify\"=dword:00000001\n"
            "\"EarlyTime\"=hex:ab,aa,aa,aa,aa,aa,d2,3f\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TRegistry again(file);
  ASSERT_TRUE(again.OpenKey(kKey, false));
  EXPECT_EQ(again.ReadString("Quote"), "say \"hi\" C:\\dir");
  EXPECT_EQ(again.ReadString("Pass"), "\x8c\x85");
  EXPECT_EQ(again.ReadInteger("Top"), -50);
  EXPECT_TRUE(again.ReadBool("MeetingNotify"));
  EXPECT_DOUBLE_EQ(again.ReadDateTime("EarlyTime"), 7.0 / 24.0);
}

TEST(Registry, MissingAndWrongTypeRules) {
  TempDir dir;
  // CRLF line ends, a comment line starting with ";", and a hex value continued with a trailing
  // backslash are all accepted.
  WriteFileBytes(dir / "user.reg",
                 "Windows Registry Editor Version 5.00\r\n\r\n"
                 "; a comment\r\n"
                 "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran]\r\n"
                 "\"Text\"=\"x\"\r\n\"Num\"=dword:00000002\r\n"
                 "\"Short\"=hex:00,01\r\n"
                 "\"Long\"=hex:00,00,00,00,\\\r\n  00,00,1c,40\r\n");
  TRegistry reg(dir / "user.reg");
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // A missing string reads as empty, while a missing value of any other type throws.
  EXPECT_EQ(reg.ReadString("Absent"), "");
  EXPECT_THROW(reg.ReadInteger("Absent"), ERegistryException);
  EXPECT_THROW(reg.ReadBool("Absent"), ERegistryException);
  EXPECT_THROW(reg.ReadDateTime("Absent"), ERegistryException);
  // Types are not converted: a dword is not read as a string, and a string is not read as a
  // number.
  EXPECT_THROW(reg.ReadString("Num"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
  // Two bytes are too few for a date-time, which takes eight.
  EXPECT_THROW(reg.ReadDateTime("Short"), ERegistryException);
  // ReadBool accepts a dword and treats 2 as true.
  EXPECT_TRUE(reg.ReadBool("Num"));
  // The continued value joins its two lines into eight bytes.
  EXPECT_DOUBLE_EQ(reg.ReadDateTime("Long"), 7.0);
  // A key that is not in the file gives false, not an error.
  EXPECT_FALSE(reg.OpenKey("Software\\Other", false));
}

TEST(Registry, AnUnparsableFileIsAReadErrorAndIsNeverOverwritten) {
  // The four broken files are: no header; a value before any key; a dword that is not hex; and a
  // name whose quote is never closed.
  const char* broken[] = {
      "not a registry file\n",
      "Windows Registry Editor Version 5.00\n\"Orphan\"=\"x\"\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"Num\"=dword:xyz\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"Open=\"x\"\n",
  };
  for (const char* content : broken) {
    SCOPED_TRACE(content);
    TempDir dir;
    WriteFileBytes(dir / "user.reg", content);
    TRegistry reg(dir / "user.reg");
    // Opening, even with create, and writing both refuse, and the file keeps its original bytes.
    EXPECT_THROW(reg.OpenKey(kKey, true), ERegistryException);
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);
    EXPECT_EQ(ReadFileBytes(dir / "user.reg"), content);
  }
}

TEST(Registry, KeepsOtherKeysWhenSaving) {
  TempDir dir;
  WriteFileBytes(dir / "user.reg",
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Kelmorane\\Velloran\\Store]\n"
                 "\"Calendar\"=\"~/cal\"\n");
  TRegistry reg(dir / "user.reg");
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("Service", 4);
  reg.CloseKey();
  TRegistry again(dir / "user.reg");
  // The other key, untouched by the writes, is still in the saved file.
  ASSERT_TRUE(again.OpenKey("Software\\Kelmorane\\Velloran\\Store", false));
  EXPECT_EQ(again.ReadString("Calendar"), "~/cal");
}

// --- what may lie at the store's path ---------------------------------------

TEST(RegistryPath, ASaveThroughASymbolicLinkUpdatesTheLinksTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles");
  WriteFileBytes(dir / "dotfiles" / "velloran.reg", "Windows Registry Editor Version 5.00\n");
  std::filesystem::create_directories(dir / "conf");
  // The link's target is relative, so it resolves from the link's own directory.
  std::filesystem::create_symlink("../dotfiles/velloran.reg", dir / "conf" / "user.reg");
  TRegistry reg(dir / "conf" / "user.reg");
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("Pin", "5551234567");
  reg.CloseKey();
  // The save writes to the target and leaves the link in place.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "conf" / "user.reg")) << "the link stays";
  EXPECT_NE(ReadFileBytes(dir / "dotfiles" / "velloran.reg").find("\"Pin\"=\"5551234567\""),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dotfiles" / "velloran.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the password";
  TRegistry again(dir / "conf" / "user.reg");
  ASSERT_TRUE(again.OpenKey(kKey, false));
  EXPECT_EQ(again.ReadString("Pin"), "5551234567");
}

struct NotAFileCase {
  const char* name;
  // make builds whatever should lie at the path; reason is the text expected after "Cannot read
  // <path>: ".
  void (*make)(const std::filesystem::path& path);
  const char* reason;
};
using testkit::PrintTo;

class RegistryPathHolds : public ::testing::TestWithParam<NotAFileCase> {};

// A FIFO would hold a blocking open (and the program's start) for ever.
TEST_P(RegistryPathHolds, AClearErrorAtOnceAndNothingReplaced) {
  TempDir dir;
  const std::filesystem::path file = dir / "user.reg";
  GetParam().make(file);
  TRegistry reg(file);
  try {
    reg.OpenKey(kKey, true);
    ADD_FAILURE() << "opened";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read " + file.string() + ": " + GetParam().reason);
  }
  // symlink_status looks at the path itself, so this confirms no regular file has replaced the
  // directory, FIFO or link.
  EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
}

INSTANTIATE_TEST_SUITE_P(
    StoreFile, RegistryPathHolds,
    ::testing::Values(
        NotAFileCase{"Folder",
                     [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                     "not a regular file"},
        NotAFileCase{
            "Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            "not a regular file"},
        NotAFileCase{"LinkToAFifo",
                     [](const std::filesystem::path& p) {
                       ASSERT_EQ(::mkfifo((p.string() + ".fifo").c_str(), 0600), 0);
                       // The path is a link to a FIFO beside it, so following the link still finds
                       // no regular file.
                       std::filesystem::create_symlink(p.string() + ".fifo", p);
                     },
                     "not a regular file"},
        NotAFileCase{"LinkInALoop",
                     [](const std::filesystem::path& p) { std::filesystem::create_symlink(p, p); },
                     "Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryPath, AFileLargerThanAnySettingsIsRefused) {
  TempDir dir;
  const std::filesystem::path file = dir / "user.reg";
  // The semicolons alone reach kMaxRegistryFileBytes, so with the header added the file is over
  // the limit.
  WriteFileBytes(
      file, "Windows Registry Editor Version 5.00\n" + std::string(kMaxRegistryFileBytes, ';'));
  TRegistry reg(file);
  try {
    reg.OpenKey(kKey, false);
    ADD_FAILURE() << "read";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 1 MiB"), std::string::npos) << e.what();
  }
}

TEST(RegistryPath, TemporariesOfAKilledSaveGoAtTheNextOpen) {
  TempDir dir;
  // A hidden file named after the store with a .tmp suffix, as an interrupted save would leave it.
  WriteFileBytes(dir / ".user.reg.Ab12Cd.tmp", "half a save");
  TRegistry reg(dir / "user.reg");
  // With no store file the key is not found, yet opening still removes the temporary.
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(std::filesystem::exists(dir / ".user.reg.Ab12Cd.tmp"));
}

}  // namespace
}  // namespace velloran
