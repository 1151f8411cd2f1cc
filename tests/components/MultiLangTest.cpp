/*
 * Takes one TKvMultiLang through its states: no file set, a first file, then a second that takes
 * its place. The same text and texts are passed throughout, so what a refused or fruitless lookup
 * leaves in them shows too.
 */
#include "components/KvMultiLang.h"

#include <QTemporaryDir>
#include <fstream>

#include <gtest/gtest.h>

using namespace KvC;

namespace {

// The temporary stream is destroyed at the end of its statement, so the text is written and the
// file closed before the path is returned.
std::string Write(const QTemporaryDir& dir, const char* name, const char* text) {
  const std::string path = (dir.path() + "/" + name).toStdString();
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(MultiLang, ReadsTextsAndFollowsTheFileName) {
  QTemporaryDir dir;
  TKvMultiLang lang;
  std::string text = "keep";
  std::vector<std::string> texts{"x"};
  EXPECT_FALSE(lang.CheckLangFile());
  EXPECT_FALSE(lang.GetLangItem("Main", "Caption", &text));
  EXPECT_FALSE(lang.GetLangNumericItems("Main", "Item", &texts));
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(texts.size(), 1u);

  lang.SetLangFileName(Write(dir, "en.lng", "[Main]\nCaption=Scan\nItem0=a\nItem1=b\nItem3=d\n"));
  EXPECT_TRUE(lang.GetLangItem("Main", "Caption", &text));
  EXPECT_EQ(text, "Scan");
  text = "default";
  EXPECT_TRUE(lang.GetLangItem("Main", "Missing", &text));
  EXPECT_EQ(text, "default");
  EXPECT_FALSE(lang.GetLangItem("Main", nullptr, &text));

  // Numbering starts at 0 and ends at the first gap: with no Item2, Item3=d is not collected.
  EXPECT_TRUE(lang.GetLangNumericItems("Main", "Item", &texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(lang.GetLangNumericItems("Main", "Other", &texts));
  EXPECT_TRUE(texts.empty());

  const std::vector<std::string> keys{"Item1", "Nothing", "Caption"};
  EXPECT_TRUE(lang.GetLangItems("Main", &keys, &texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "", "Scan"}));

  lang.SetLangFileName(Write(dir, "de.lng", "[Main]\nCaption=Abtasten\n"));
  EXPECT_TRUE(lang.GetLangItem("Main", "Caption", &text));
  EXPECT_EQ(text, "Abtasten");
}
