// The container's naming and progress rules, without widgets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/main/Container.h"
#include "platform/Convert.h"

using namespace contrules;

namespace {

// Binary mode keeps the bytes as they are on the disk. A file that cannot be opened reads as an
// empty string, so a missing copy fails the comparison with its expected contents.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(ContainerRules, ScanCaptionUsesTheProcessSeparator) {
  // The separator belongs to the whole process, so it is put back for the tests that follow.
  // EXPECT, unlike ASSERT, goes on after a mismatch and so still reaches that last line.
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator('.');
  EXPECT_EQ(ScanCaption(1, 2.0, 1.26), "1. 2.0\xC2\xB5m x 1.3\xC2\xB5m\tNot saved");
  platform::SetDecimalSeparator(',');
  // Sizes are rounded to one decimal, not cut: 10.04 gives 10,0 and 0.96 gives 1,0. The dot after
  // the item number stays a dot whatever the separator is.
  EXPECT_EQ(ScanCaption(12, 10.04, 0.96), "12. 10,0\xC2\xB5m x 1,0\xC2\xB5m\tNot saved");
  platform::SetDecimalSeparator(saved);
}

// The text before the first tab is kept and the file name of the path, after its last slash or
// backslash, replaces the rest. A caption without a tab comes back unchanged.
TEST(ContainerRules, RenamedCaption) {
  struct Case {
    const char* caption;
    const char* path;
    const char* expected;
  } cases[] = {
      {"1. 2.0\xC2\xB5m x 2.0\xC2\xB5m\tNot saved", "/data/s1.spm", "1. 2.0\xC2\xB5m x 2.0\xC2\xB5m\ts1.spm"},
      {"3. a\ts0.spm", "C:\\data\\s1.spm", "3. a\ts1.spm"},
      // Only the first tab starts the note.
      {"3. a\tb\tc", "/x/y.spm", "3. a\ty.spm"},
      {"AFD", "/data/afd.spm", "AFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenamedCaption(c.caption, c.path), c.expected) << c.caption;
}

TEST(ContainerRules, SaveNames) {
  // The channel is added after the whole chosen name, extension included, so s1.spm becomes
  // s1.spm_Topography.spm.
  EXPECT_EQ(ChannelCopyName("C:\\data\\s1.spm", "Topography"), "C:\\data\\s1.spm_Topography.spm");
  EXPECT_EQ(ChannelCopyName("/data/s1", "Phase"), "/data/s1_Phase.spm");

  struct Case {
    const char* chosen;
    int p;
    const char* numbered;
    const char* channel;
  } cases[] = {
      {"C:\\data\\s.spm", 1, "C:\\data\\s1.spm", "C:\\data\\s1_Topography.spm"},
      {"/data/s.spm", 0, "/data/s0.spm", "/data/s0_Topography.spm"},
      {"/data/scan.v2.spm", 12, "/data/scan.v212.spm", "/data/scan.v212_Topography.spm"},
      // Without a "." in the file name the number starts the file name, never
      // the path, and a dot in a folder's name is no extension.
      {"/data/s", 2, "/data/2s", "/data/2s_Topography"},
      {"/my.data/s", 3, "/my.data/3s", "/my.data/3s_Topography"},
      {"s", 4, "4s", "4s_Topography"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedName(c.chosen, c.p), c.numbered) << c.chosen;
    // Here the channel goes before the extension: s1.spm gives s1_Topography.spm. The input is the
    // expected name from the table, so a wrong NumberedName does not also fail this check.
    EXPECT_EQ(NumberedChannelName(c.numbered, "Topography"), c.channel) << c.chosen;
  }
}

TEST(ContainerRules, SaveAllProgressIsCutToWholePercent) {
  struct Case {
    int p, q, n, percent;
  } cases[] = {
      {1, 2, 3, 41},  // (8 + 2) * 100 / 24 = 41.67
      {0, 0, 3, 0},  {0, 1, 1, 12}, {2, 7, 3, 95}, {0, 7, 1, 87}, {0, 0, 0, 0},
  };
  // The values 2, 7, 3 give 23 * 100 / 24 = 95.83, cut to 95. The row of zeros checks that a zero
  // divisor gives 0.
  for (const Case& c : cases) EXPECT_EQ(SaveAllProgress(c.p, c.q, c.n), c.percent) << c.p << " " << c.q << " " << c.n;
}

TEST(ContainerRules, TempNamesAreDistinctAndEndInDollars) {
  EXPECT_EQ(TempFileName(1), "TW00001.$$$");
  // Five digits are a minimum width: a longer number is written whole, since cutting it could
  // repeat an earlier name.
  EXPECT_EQ(TempFileName(123456), "TW123456.$$$");
  // Zeros padded on the wrong side would turn both 10 and 100 into 10000.
  EXPECT_NE(TempFileName(10), TempFileName(100));
}

// Gives each copy test an empty folder that holds one source file. The process id in its name
// keeps test programs running at once apart, while tests of one process use the same folder in
// turn, so it is cleared both before and after each.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() / ("container-copy-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    // 10000 bytes exceed the 4096 byte limit set below, so a limited copy breaks off part-way. The
    // unnamed stream closes at the end of this statement, which puts the bytes in the file before
    // a copy reads it.
    std::ofstream(Path("source")) << std::string(10000, 'x');
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::string Path(const std::string& name) const { return (Folder / name).string(); }
  std::filesystem::path Folder;
};

TEST_F(CopyTest, CopiesNeverReplaceAndLeaveNoHalfFile) {
  EXPECT_EQ(CopyFileNoReplace(Path("source"), Path("copy")), CopyResult::Copied);
  EXPECT_EQ(ReadAll(Path("copy")), std::string(10000, 'x'));

  std::ofstream(Path("earlier")) << "earlier";
  EXPECT_EQ(CopyFileNoReplace(Path("source"), Path("earlier")), CopyResult::TargetExists);
  EXPECT_EQ(ReadAll(Path("earlier")), "earlier");
  // A link to nothing counts as an existing target. A check that follows links would find no file
  // there, and the copy would then create "nowhere" through the link.
  std::filesystem::create_symlink(Path("nowhere"), Path("link"));
  EXPECT_EQ(CopyFileNoReplace(Path("source"), Path("link")), CopyResult::TargetExists);
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));

  EXPECT_EQ(CopyFileNoReplace(Path("gone"), Path("other")), CopyResult::SourceMissing);
  EXPECT_FALSE(std::filesystem::exists(Path("other")));

  // A copy that the disk refuses half-way leaves nothing behind.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // With the signal ignored, a write past the limit returns an error instead of ending the
  // process. Only the soft limit is lowered, so it can be raised again afterwards.
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  const CopyResult result = CopyFileNoReplace(Path("source"), Path("half"));
  setrlimit(RLIMIT_FSIZE, &saved);
  // Checked only after the limit is back, because the limit also holds for files the test program
  // itself writes.
  EXPECT_EQ(result, CopyResult::Failed);
  EXPECT_FALSE(std::filesystem::exists(Path("half")));
}

// A copy killed half-way (here by the file size limit's own signal) leaves
// no half file under the operator's name; what it left goes with the next
// save in that folder.
TEST_F(CopyTest, ACopyKilledHalfWayLeavesNoHalfFile) {
  // The signal ends the process it hits, so a child makes the copy and the parent's own limits
  // stay as they were.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none{};
    // The signal's default action also dumps core, which could leave a large file behind.
    setrlimit(RLIMIT_CORE, &none);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    // A child inherits ignored signals, and the test above leaves this one ignored. Without the
    // reset the copy would merely fail.
    std::signal(SIGXFSZ, SIG_DFL);
    CopyFileNoReplace(Path("source"), Path("killed"));
    // Reached only if the copy was not killed, which the parent's WIFSIGNALED check then reports.
    // _exit skips the exit handlers and buffers inherited from the test program.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists(Path("killed")));

  EXPECT_EQ(CopyFileNoReplace(Path("source"), Path("next")), CopyResult::Copied);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order. Comparing the whole list shows that the killed copy's
  // remains are gone under whatever name they had.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"next", "source"}));
}
