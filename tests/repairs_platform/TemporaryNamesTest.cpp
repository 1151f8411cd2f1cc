#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/Process.h"
#include "tests/platform/TempFolder.h"

namespace {

// What the result container's clean-up at exit removes.
const std::string kCleanedSuffix = ".$$$";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The clean-up of a temporary folder at exit: every "*.$$$" goes, then the
// folder itself, which stays when anything else is left in it.
bool CleanUp(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, kCleanedSuffix)) platform::DeleteFile(entry.path().string());
  }
  return platform::RemoveDir(folder);
}

// A save killed midway never reaches its own clean-up: the temporary file it
// was writing stays. Its name must still be one that the folder's clean-up
// removes, whatever the target is called.
TEST(TemporaryNames, ASaveKilledMidwayLeavesNothingTheCleanUpPassesOver) {
  for (const std::string target : {"1.$$$", "s.spm_Topography.spm", "Tarnwell.ini"}) {
    TempFolder root;
    const std::string folder = root.File("Temp");
    ASSERT_TRUE(platform::CreateDir(folder));
    // The state at the kill: the new file is open and partly written.
    platform::AtomicFile interrupted;
    ASSERT_TRUE(interrupted.Open(folder + "/" + target));
    ASSERT_TRUE(interrupted.Write("partial", 7));

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << target;
    EXPECT_TRUE(EndsWith(names[0], kCleanedSuffix)) << names[0];
    EXPECT_NE(names[0], target);
    EXPECT_TRUE(CleanUp(folder)) << target;
    EXPECT_FALSE(platform::DirectoryExists(folder)) << target;
  }
}

}  // namespace
