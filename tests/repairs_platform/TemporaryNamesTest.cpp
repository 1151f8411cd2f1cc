#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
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

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Names as long as the file system allows, and the lengths just below, where
// a temporary name that grows with the target's no longer fits.
TEST(TemporaryNames, NamesUpToTheFileSystemLimitCanBeSaved) {
  TempFolder root;
  for (const std::size_t length : {200u, 229u, 240u, 254u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".spm";
    const std::string target = root.File(name);
    EXPECT_TRUE(platform::WriteFileAtomic(target, "first", 5)) << length;
    EXPECT_TRUE(platform::WriteFileAtomic(target, "second", 6)) << length;
    EXPECT_EQ(ReadWholeFile(target), "second") << length;
    EXPECT_EQ(NamesIn(root.Path()), std::set<std::string>{name}) << length;
    platform::DeleteFile(target);
  }
}

// A save killed midway, in a process of its own: what it left beside its
// target goes when the program next writes in that folder, while a save that
// another process is still writing, and the operator's files that only look
// alike, stay.
TEST(TemporaryNames, WhatAKilledSaveLeftGoesWithTheNextWriteThere) {
  TempFolder root;
  const std::string folder = root.Path() + "/";
  const std::set<std::string> operators = {"scan.spm.tmp1-2-3.$$$", ".tarnwell-save-x-1-2.$$$", "1.$$$",
                                           ".tarnwell-save-1-2.$$$"};
  for (const std::string& name : operators) WriteWholeFile(folder + name, "mine");

  // Another process that is still writing, started first so that its own
  // look through the folder comes before the kill.
  int go[2];
  int opened[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(opened), 0);
  const pid_t writing = fork();
  ASSERT_GE(writing, 0);
  if (writing == 0) {
    platform::AtomicFile running;
    const bool open = running.Open(folder + "other.spm") && running.Write("other", 5);
    char signal = open ? 'o' : 'f';
    if (write(opened[1], &signal, 1) != 1) _exit(2);
    if (read(go[0], &signal, 1) != 1) _exit(3);
    _exit(running.Commit() ? 0 : 1);
  }
  char answer = 0;
  ASSERT_EQ(read(opened[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'o');

  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    platform::AtomicFile interrupted;
    if (interrupted.Open(folder + "scan.spm") && interrupted.Write("partial", 7)) _exit(0);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::set<std::string> afterKill = NamesIn(folder);
  ASSERT_EQ(afterKill.size(), operators.size() + 2);

  EXPECT_TRUE(platform::WriteFileAtomic(folder + "next.spm", "next", 4));

  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_EQ(waitpid(writing, &status, 0), writing);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the running save was disturbed";
  for (int fd : {go[0], go[1], opened[0], opened[1]}) close(fd);

  std::set<std::string> expected = operators;
  expected.insert({"next.spm", "other.spm"});
  EXPECT_EQ(NamesIn(folder), expected);
  EXPECT_EQ(ReadWholeFile(folder + "other.spm"), "other");
}

}  // namespace
