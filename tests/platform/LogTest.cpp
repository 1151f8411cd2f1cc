/*
 * Checks the log writer: a disabled log creates no file, an enabled one opens its file at the
 * first message and appends a header and then the messages, and a file that cannot be opened loses
 * them without an error. The two helpers take the written text apart, so the header's time stamp
 * is checked by its form and not its value.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Process.h"

namespace {

// "######################## <date> <time> #########################"
bool IsHeader(const std::string& line) {
  const std::string head = "######################## ";
  const std::string tail = " #########################";
  // This check must come first, as it keeps the size subtractions below from wrapping around. The
  // 3 leaves room for the shortest stamp, one character on either side of a blank.
  if (line.size() < head.size() + tail.size() + 3) return false;
  if (line.compare(0, head.size(), head) != 0 || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string stamp = line.substr(head.size(), line.size() - head.size() - tail.size());
  return stamp.find(' ') != std::string::npos && stamp.find('#') == std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last line end is not collected; it leaves start short of the size and fails the
  // check below.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with a line end";
  return lines;
}

TEST(Log, DisabledLogWritesNothing) {
  TempFolder folder;
  const std::string path = folder.File("scanlog.txt");
  {
    TLog log(path);
    EXPECT_FALSE(log.Enabled());
    log.Write("dropped");
    EXPECT_FALSE(log.Opened());
  }
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(Log, EachRunAppendsAHeaderThenOneLinePerMessage) {
  TempFolder folder;
  const std::string path = folder.File("msg.txt");
  WriteWholeFile(path, "earlier run\n");
  {
    TLog untouched(path);  // a run that writes nothing adds nothing
  }
  EXPECT_EQ(ReadWholeFile(path), "earlier run\n");

  TLog log(path);
  log.SetEnabled(true);
  log.Write("first");
  log.Write("");
  log.Write("second message");
  EXPECT_TRUE(log.Opened());

  const std::vector<std::string> lines = Lines(ReadWholeFile(path));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "earlier run");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(IsHeader(lines[2])) << lines[2];
  EXPECT_EQ(lines[3], "first");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "second message");
}

TEST(Log, FolderThatDoesNotExistDropsMessagesQuietly) {
  TempFolder folder;
  const std::string path = folder.File("missing/scanlog.txt");
  TLog log(path);
  log.SetEnabled(true);
  EXPECT_NO_THROW(log.Write("one"));
  // Opened tells that opening was tried, not that it worked.
  EXPECT_TRUE(log.Opened());
  platform::CreateDir(folder.File("missing"));
  log.Write("two");  // no second attempt to open
  EXPECT_FALSE(platform::FileExists(path));
}

}  // namespace
