/*
 * Checks the process helpers on the real file system: the executable folder and its override, the
 * clocks and the sleep, the file and folder calls, and the atomic file write. The last gets the
 * closest look: it must replace the content as a whole, keep permissions and links, and on failure
 * leave the old target and no temporary file.
 */
#include "platform/Process.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(Process, ExeDirIsTheExecutablesFolderAndCanBeOverridden) {
  const std::string real = platform::ExeDir();
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.back(), '/');
  // Ties the test to its program's name: a renamed test binary fails here.
  EXPECT_TRUE(platform::FileExists(real + "platform_test"));

  platform::SetExeDirOverride("/some/folder");
  // File names are appended directly to the folder, so the slash is added when the override comes
  // without one.
  EXPECT_EQ(platform::ExeDir(), "/some/folder/");
  platform::SetExeDirOverride("");
  EXPECT_EQ(platform::ExeDir(), real);
}

TEST(Process, TickCountIsMonotonicAndSleepWaitsAtLeastItsTime) {
  const uint64_t start = platform::TickCountMs();
  platform::Sleep(0);
  platform::Sleep(15);
  EXPECT_GE(platform::TickCountMs() - start, 15u);
  // The two clocks are read one after the other, so a millisecond may pass
  // between them: the 32-bit count lies between two readings of the wide one.
  const uint64_t before = platform::TickCountMs();
  const uint32_t ticks = platform::GetTickCount();
  const uint64_t after = platform::TickCountMs();
  // Unsigned subtraction stays right when the 32-bit count wraps: from FFFFFFFF to 0 the
  // difference is 1.
  EXPECT_LE(ticks - static_cast<uint32_t>(before), static_cast<uint32_t>(after - before));
}

TEST(Process, FileAndFolderHelpers) {
  TempFolder folder;
  const std::string sub = folder.File("sub");
  EXPECT_FALSE(platform::DirectoryExists(sub));
  EXPECT_TRUE(platform::CreateDir(sub));
  EXPECT_FALSE(platform::CreateDir(sub)) << "an existing folder is not created again";
  EXPECT_TRUE(platform::DirectoryExists(sub));
  EXPECT_FALSE(platform::FileExists(sub)) << "a folder is no file";

  const std::string file = sub + "/a.$$$";
  WriteWholeFile(file, "x");
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_FALSE(platform::RemoveDir(sub)) << "not empty";
  EXPECT_TRUE(platform::DeleteFile(file));
  EXPECT_FALSE(platform::DeleteFile(file));
  EXPECT_TRUE(platform::RemoveDir(sub));
  EXPECT_FALSE(platform::DirectoryExists(sub));
}

TEST(Process, WriteFileAtomicReplacesTheFileAndLeavesNothingBehind) {
  TempFolder folder;
  const std::string path = folder.File("data.bin");
  // The length is given because the text holds a zero byte and would otherwise end after its first
  // word.
  const std::string first("one\0two", 7);
  ASSERT_TRUE(platform::WriteFileAtomic(path, first.data(), first.size()));
  EXPECT_EQ(ReadWholeFile(path), first);

  // New files commonly get 0644 or 0600, so 0640 tells kept permissions from fresh ones.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(platform::WriteFileAtomic(path, "2", 1));
  EXPECT_EQ(ReadWholeFile(path), "2");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replacement keeps the permissions";

  // Through a symbolic link the target is replaced and the link stays.
  const std::string link = folder.File("link.bin");
  std::filesystem::create_symlink(path, link);
  ASSERT_TRUE(platform::WriteFileAtomic(link, "3", 1));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadWholeFile(path), "3");
  // The two entries are the file and the link; a third would be a leftover temporary file.
  EXPECT_EQ(EntriesIn(folder.Path()), 2u);
}

TEST(Process, FailedWriteFileAtomicKeepsTheTargetAndCleansUp) {
  TempFolder folder;
  EXPECT_FALSE(platform::WriteFileAtomic(folder.File("missing/data.bin"), "x", 1));

  // A folder in the way makes the final rename fail after the data was written.
  const std::string blocked = folder.File("blocked");
  ASSERT_TRUE(platform::CreateDir(blocked));
  // The file inside shows afterwards that the folder was neither emptied nor replaced.
  WriteWholeFile(blocked + "/inside", "keep");
  EXPECT_FALSE(platform::WriteFileAtomic(blocked, "x", 1));
  EXPECT_TRUE(platform::DirectoryExists(blocked));
  EXPECT_EQ(ReadWholeFile(blocked + "/inside"), "keep");
  EXPECT_EQ(EntriesIn(folder.Path()), 1u) << "no temporary file is left";
}

}  // namespace
