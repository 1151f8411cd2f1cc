/*
 * Exercises the settings file class on real files in a temporary folder: lenient reads with
 * defaults, writes that change one line and keep the rest byte for byte, and deletions. The
 * fixture writes a sample file before each test and makes the comma the decimal separator while
 * the test runs. Several tests change or remove the file behind the object's back, because reads
 * must follow the disk and not what the object remembers.
 */
#include "platform/IniFile.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Convert.h"
#include "platform/Process.h"

namespace {

using platform::IniFile;
using Strings = std::vector<std::string>;

// The spacing, hex notations and comments matter: the read test relies on them and the write test
// compares the whole text, so a change here must be repeated there. The keys B and a stand out of
// alphabetical order, which shows that lists follow the file.
const char* const kSample =
    "; written by hand\n"
    "[Main]\n"
    "UseContainer = 1 \n"
    "Hex1=$1F\n"
    "Hex2=0x1f\n"
    "Spaces= 12 \n"
    "Word=true\n"
    "X range, nm=  250.5 \n"
    "Comma=1,5\n"
    "Quoted=\" padded \"\n"
    "Negative=-7\n"
    "\n"
    "; the next one\n"
    "[Other]\n"
    "B=2\n"
    "a=1\n"
    "[Empty]\n";

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    separator_ = platform::DecimalSeparator();
    // With a comma set, the sample holds one number in the process's notation (1,5) and one with a
    // dot (250.5), and ReadFloat must accept both.
    platform::SetDecimalSeparator(',');
    path_ = folder_.File("Tarnwell.ini");
    WriteWholeFile(path_, kSample);
  }
  void TearDown() override { platform::SetDecimalSeparator(separator_); }

  // A temporary file left over from a write would show up here as a second entry.
  size_t FilesInFolder() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path())) ++count;
    return count;
  }

  TempFolder folder_;
  std::string path_;
  char separator_ = '.';
};

TEST_F(IniFileTest, ReadsAsTheOriginalDid) {
  IniFile ini(path_);
  // Each row holds a read that gives its result as text, so strings, integers, booleans and floats
  // share one table. The lambdas below keep the arguments and get the file only when the row is
  // run.
  struct Case {
    const char* what;
    std::function<std::string(const IniFile&)> read;
    std::string expected;
  };
  auto str = [](const char* s, const char* k, const char* d) {
    return [=](const IniFile& f) { return f.ReadString(s, k, d); };
  };
  auto integer = [](const char* s, const char* k, int32_t d) {
    return [=](const IniFile& f) { return std::to_string(f.ReadInteger(s, k, d)); };
  };
  auto boolean = [](const char* s, const char* k, bool d) {
    return [=](const IniFile& f) { return std::string(f.ReadBool(s, k, d) ? "true" : "false"); };
  };
  auto real = [](const char* s, const char* k, double d) {
    // to_string prints six decimals, so the expected floats pass through it too instead of being
    // typed out.
    return [=](const IniFile& f) { return std::to_string(f.ReadFloat(s, k, d)); };
  };
  // A boolean is read as a number, so the word true is not understood and yields the default; only
  // trying both defaults shows this.
  const Case cases[] = {
      {"names ignore case", str("main", "USECONTAINER", "-"), "1"},
      {"value trimmed", str("Main", "Spaces", "-"), "12"},
      {"quotes stripped", str("Main", "Quoted", "-"), " padded "},
      {"key with comma and blanks", str("Main", "X range, nm", "-"), "250.5"},
      {"missing key", str("Main", "Nothing", "dflt"), "dflt"},
      {"missing section", str("Nowhere", "UseContainer", "dflt"), "dflt"},
      {"key of the next section", str("Main", "a", "dflt"), "dflt"},
      {"hex with $", integer("Main", "Hex1", 0), "31"},
      {"hex with 0x", integer("Main", "Hex2", 0), "31"},
      {"blanks around a number", integer("Main", "Spaces", 0), "12"},
      {"negative", integer("Main", "Negative", 0), "-7"},
      {"text is no integer", integer("Main", "Word", 5), "5"},
      {"float text is no integer", integer("Main", "Comma", 5), "5"},
      {"bool from integer", boolean("Main", "UseContainer", false), "true"},
      {"bool 'true' keeps default true", boolean("Main", "Word", true), "true"},
      {"bool 'true' keeps default false", boolean("Main", "Word", false), "false"},
      {"float with process separator", real("Main", "Comma", 0), std::to_string(1.5)},
      {"float with '.'", real("Main", "X range, nm", 0), std::to_string(250.5)},
      {"float from text", real("Main", "Word", 2.5), std::to_string(2.5)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(ini), c.expected) << c.what;
}

TEST_F(IniFileTest, ListsSectionsKeysAndValuesInFileOrder) {
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadSections(), (Strings{"Main", "Other", "Empty"}));
  // Names are matched without regard to case but listed in the file's own spelling.
  EXPECT_EQ(ini.ReadSection("other"), (Strings{"B", "a"}));
  EXPECT_EQ(ini.ReadSectionValues("Other"), (Strings{"B=2", "a=1"}));
  EXPECT_EQ(ini.ReadSection("Main").front(), "UseContainer");
  EXPECT_TRUE(ini.SectionExists("MAIN"));
  EXPECT_FALSE(ini.SectionExists("Empty")) << "a section without keys does not count";
  EXPECT_FALSE(ini.SectionExists("Nowhere"));
  EXPECT_TRUE(ini.ValueExists("main", "x RANGE, nm"));
  EXPECT_FALSE(ini.ValueExists("Main", "B"));
}

TEST_F(IniFileTest, WritesReachTheFileAndKeepEverythingElse) {
  IniFile ini(path_);
  // The existing line is found despite the different case and keeps its spelling, while the blanks
  // around the old value go: the result is Spaces=13.
  ASSERT_TRUE(ini.WriteInteger("main", "spaces", 13));
  ASSERT_TRUE(ini.WriteString("Main", "Added", "new"));
  ASSERT_TRUE(ini.WriteBool("Other", "Flag", false));
  ASSERT_TRUE(ini.WriteFloat("Fresh", "Ratio", -0.25));
  ASSERT_TRUE(ini.WriteBool("Fresh", "On", true));
  // A new key follows the last key of its section, so Added stands right after Negative and before
  // the blank line and comment that lead to [Other]. A new section goes to the end of the file
  // after a blank line.
  EXPECT_EQ(ReadWholeFile(path_),
            "; written by hand\n"
            "[Main]\n"
            "UseContainer = 1 \n"
            "Hex1=$1F\n"
            "Hex2=0x1f\n"
            "Spaces=13\n"
            "Word=true\n"
            "X range, nm=  250.5 \n"
            "Comma=1,5\n"
            "Quoted=\" padded \"\n"
            "Negative=-7\n"
            "Added=new\n"
            "\n"
            "; the next one\n"
            "[Other]\n"
            "B=2\n"
            "a=1\n"
            "Flag=0\n"
            "[Empty]\n"
            "\n"
            "[Fresh]\n"
            "Ratio=-0,25\n"
            "On=1\n");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Fresh", "Ratio", 0), -0.25);
  EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file is left";
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.DeleteKey("MAIN", "hex1"));
  // Deleting what is not there counts as success, since the file already is as asked.
  ASSERT_TRUE(ini.DeleteKey("Main", "NoSuchKey"));
  ASSERT_TRUE(ini.DeleteKey("NoSuchSection", "Hex2"));
  EXPECT_FALSE(ini.ValueExists("Main", "Hex1"));
  EXPECT_EQ(ini.ReadInteger("Main", "Hex2", 0), 31);

  ASSERT_TRUE(ini.EraseSection("other"));
  ASSERT_TRUE(ini.EraseSection("NoSuchSection"));
  EXPECT_EQ(ini.ReadSections(), (Strings{"Main", "Empty"}));

  // A second object has no memory of the deletions, so it proves that they reached the file.
  IniFile again(path_);
  EXPECT_FALSE(again.ValueExists("Main", "Hex1"));
  EXPECT_EQ(again.ReadSection("Other"), Strings{});
  EXPECT_EQ(again.ReadString("Main", "Negative", ""), "-7");
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedByAWrite) {
  const std::string path = folder_.File("new.ini");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Main", "Any", 42), 42);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_FALSE(platform::FileExists(path)) << "reading creates nothing";
  ASSERT_TRUE(ini.WriteString("Hardware", "HardwareLibrary", "kelvo.dll"));
  EXPECT_EQ(ReadWholeFile(path), "[Hardware]\nHardwareLibrary=kelvo.dll\n");

  // The object has just written this file, so an answer from its memory would be kelvo.dll and not
  // the default.
  std::filesystem::remove(path);
  EXPECT_EQ(ini.ReadString("Hardware", "HardwareLibrary", "gone"), "gone");
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites) {
  IniFile a(path_);
  IniFile b(path_);
  // Values of equal length written in quick succession: only the file's
  // identity tells the versions apart.
  for (int round = 0; round < 20; ++round) {
    // One digit per value keeps the file's size unchanged from the second round on, so size cannot
    // reveal a new version.
    ASSERT_TRUE(a.WriteInteger("Main", "Shared", round % 10));
    EXPECT_EQ(b.ReadInteger("Main", "Shared", -1), round % 10);
    ASSERT_TRUE(b.WriteInteger("Main", "Other", round % 10));
    EXPECT_EQ(a.ReadInteger("Main", "Other", -1), round % 10);
  }
  // A change by hand in place is seen too.
  WriteWholeFile(path_, "[Main]\nShared=7\n");
  EXPECT_EQ(a.ReadInteger("Main", "Shared", -1), 7);
  // The old contents are dropped as a whole and not merged with the new ones.
  EXPECT_FALSE(a.ValueExists("Main", "Other"));
}

TEST_F(IniFileTest, FailedWriteReturnsFalseAndStoresNothing) {
  const std::string folder = folder_.File("gone");
  ASSERT_TRUE(platform::CreateDir(folder));
  const std::string path = folder + "/Tarnwell.ini";
  WriteWholeFile(path, "[Main]\nKept=1\n");
  IniFile ini(path);
  // This first read gives the object something to remember before its folder disappears.
  EXPECT_EQ(ini.ReadInteger("Main", "Kept", 0), 1);
  std::filesystem::remove_all(folder);

  // Without the folder the file cannot be created. The write must report that, and the value must
  // not be served from memory afterwards.
  EXPECT_FALSE(ini.WriteString("Main", "Lost", "x"));
  EXPECT_EQ(ini.ReadString("Main", "Lost", "default"), "default");
  EXPECT_FALSE(ini.ValueExists("Main", "Kept")) << "memory follows the disk";
  EXPECT_FALSE(platform::FileExists(path));

  if (geteuid() != 0) {  // permissions do not stop root
    ASSERT_TRUE(platform::CreateDir(folder));
    WriteWholeFile(path, "[Main]\nKept=1\n");
    // Reading stays possible, but no new file can be created in the folder. A write that replaces
    // the file by a new one therefore fails and leaves the old content in place.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(ini.WriteInteger("Main", "Kept", 2));
    EXPECT_EQ(ini.ReadInteger("Main", "Kept", 0), 1);
    EXPECT_FALSE(ini.EraseSection("Main"));
    EXPECT_TRUE(ini.ValueExists("Main", "Kept"));
  }
}

TEST_F(IniFileTest, KeepsWindowsLineEndsAndRefusesLineBreaksInValues) {
  WriteWholeFile(path_, "[Main]\r\nA=1\r\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("Main", "A", ""), "1");
  // Each line break character becomes one blank, so the CR LF pair gives two and the single LF
  // gives one. The rest of the value thus stays on its line and cannot start a section.
  ASSERT_TRUE(ini.WriteString("Main", "B", "two\r\n[Evil]\nX=1"));
  EXPECT_EQ(ReadWholeFile(path_), "[Main]\r\nA=1\r\nB=two  [Evil] X=1\r\n");
  EXPECT_EQ(ini.ReadSections(), Strings{"Main"});
}

TEST_F(IniFileTest, OneObjectServesSeveralThreads) {
  IniFile ini(path_);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&ini, t] {
      // Each thread writes five keys of its own. If two writers read the same version and replaced
      // it one after the other, keys would be lost and the count below would fall short of 20.
      for (int k = 0; k < 5; ++k) ini.WriteInteger("Threads", "K" + std::to_string(t) + std::to_string(k), k);
    });
  for (std::thread& writer : writers) writer.join();
  IniFile fresh(path_);
  EXPECT_EQ(fresh.ReadSection("Threads").size(), 20u);
}

}  // namespace
