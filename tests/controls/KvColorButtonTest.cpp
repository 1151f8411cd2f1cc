/*
 * Exercises a button that holds a colour and can ask for a new one through a replaceable chooser
 * when it is clicked. A scripted chooser stands in for the dialog, two counters record what the
 * button reports, and real Qt mouse events drive it. The last test instead grabs the widget into
 * an image and compares single pixels of frame and swatch. The chooser is shared by the buttons,
 * so each test that replaces it does so through a scoped object.
 */
#include "components/KvColorButton.h"

#include <QImage>
#include <QTest>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using KvC::TColor;
using KvC::TKvColorButton;

// Answers the colour dialog for the test's lifetime and records what it was
// preset to.
class ScriptedChooser {
 public:
  explicit ScriptedChooser(std::optional<TColor> answer) {
    // The lambda holds this, so the chooser object must stay where it is and outlive every click
    // that may open the dialog.
    previous_ = TKvColorButton::SetColorChooser([this, answer](TColor current, QWidget*) {
      presets.push_back(current);
      return answer;
    });
  }
  // Puts the earlier chooser back; otherwise later tests would call a lambda whose object is gone.
  ~ScriptedChooser() { TKvColorButton::SetColorChooser(previous_); }
  std::vector<TColor> presets;

 private:
  TKvColorButton::TColorChooser previous_;
};

struct Counts {
  int change = 0;
  int click = 0;
};

void Watch(TKvColorButton& button, Counts& counts) {
  button.OnChange = [&counts](KvC::TObject*) { ++counts.change; };
  button.OnClick = [&counts](KvC::TObject*) { ++counts.click; };
}

TEST(KvColorButton, ChangeOnlyForANewColour) {
  struct Case {
    std::optional<TColor> answer;
    TColor after;
    int changes;
  };
  // Starting from navy, red is a change, navy picked again is not, and no answer, as from a
  // cancelled dialog, keeps navy.
  const Case cases[] = {
      {KvC::clRed, KvC::clRed, 1},
      {KvC::clNavy, KvC::clNavy, 0},
      {std::nullopt, KvC::clNavy, 0},
  };
  for (const Case& c : cases) {
    ScriptedChooser chooser(c.answer);
    TKvColorButton button;
    button.ShowColorDialog = true;
    button.SetColor(KvC::clNavy);
    Counts counts;
    Watch(button, counts);
    QTest::mouseClick(&button, Qt::LeftButton);
    // Comparing with a one-element list checks both that the dialog was asked exactly once and
    // that it was preset to navy.
    EXPECT_EQ(chooser.presets, std::vector<TColor>{KvC::clNavy});
    EXPECT_EQ(button.Color(), c.after);
    EXPECT_EQ(counts.change, c.changes);
    EXPECT_EQ(counts.click, 1);
  }
}

TEST(KvColorButton, WithoutTheDialogAClickIsOnlyAClick) {
  ScriptedChooser chooser(KvC::clRed);
  TKvColorButton button;
  Counts counts;
  Watch(button, counts);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_TRUE(chooser.presets.empty());
  EXPECT_EQ(counts.click, 1);
  EXPECT_EQ(counts.change, 0);
  button.SetColor(KvC::clRed);
  EXPECT_EQ(counts.change, 0);
}

TEST(KvColorButton, DrawsAFramedSwatchThatLooksPressedWhileHeld) {
  TKvColorButton button;
  EXPECT_EQ(button.size(), QSize(23, 22));
  EXPECT_EQ(button.Version(), "1.0");
  button.SetVersion("2.0");
  EXPECT_EQ(button.Version(), "1.0");
  button.SetColor(KvC::clRed);
  int painted = 0;
  button.OnPaint = [&](KvC::TObject* sender) {
    EXPECT_EQ(sender, &button);
    EXPECT_NE(button.Canvas(), nullptr);
    ++painted;
  };
  const QColor light = KvC::ToQColor(KvC::clBtnHighlight);
  const QColor dark = KvC::ToQColor(KvC::clBtnShadow);

  QImage up = button.grab().toImage();
  EXPECT_EQ(up.pixelColor(0, 0), light);
  EXPECT_EQ(up.pixelColor(1, 1), light);
  // The button is 23 x 22, so (22, 21) is its last pixel, in the bottom right corner.
  EXPECT_EQ(up.pixelColor(22, 21), dark);
  EXPECT_EQ(up.pixelColor(2, 2), QColor(Qt::black));
  EXPECT_EQ(up.pixelColor(11, 11), QColor(Qt::red));
  EXPECT_GE(painted, 1);
  EXPECT_EQ(button.Canvas(), nullptr);

  // A press that ends outside is no click and leaves the button pressed.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 40));
  QImage down = button.grab().toImage();
  EXPECT_EQ(down.pixelColor(0, 0), dark);
  EXPECT_EQ(down.pixelColor(22, 21), light);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(button.grab().toImage().pixelColor(0, 0), light);
}

}  // namespace
