/*
 * Keeps the settings of three chart parts in private fields, which inline getters read and setters
 * change. Font and Pen hand out the embedded object itself, so a caller can edit it in place
 * without going through SetFont or SetPen. Change and the public OnChange form the notification
 * side, and Assign takes a TPersistent so that records can be copied through their base class. The
 * owner may be null, so a record can also exist alone.
 */
#pragma once
// Option records of an axis: its title, tick marks and value labels. They
// hold values, copy them, and report every change up to the owning image.
#include <string>

#include "components/KvCanvas.h"

namespace KvC {

// A forward declaration is enough because the records hold the owner only by pointer; code that
// calls into it needs the full class.
class TKvImage;

enum TKvChartTicksType : uint8_t { cttInner = 0, cttOuter = 1 };

// Angles are kept in 0..360: -90 becomes 270, 720 becomes 360.
int NormalizeAngle(int angle);

class TKvChartTitle : public TPersistent {
 public:
  explicit TKvChartTitle(TKvImage* owner = nullptr);
  ~TKvChartTitle() override;

  TFont* Font() { return &font_; }
  void SetFont(TFont* Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  int Indent() const { return indent_; }
  void SetIndent(int Value);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& Value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout Value);
  int Angle() const { return angle_; }
  void SetAngle(int Value);

  // Copies all but Indent and Layout; throws Exception for another class.
  void Assign(TPersistent* Source) override;
  void Change(TObject* Sender);

  // Holds one handler: assigning another replaces the one that was there.
  TNotifyEvent OnChange;

 private:
  std::string text_;
  bool visible_ = true;
  int indent_ = 3;
  TColor color_ = clBlack;
  // Embedded by value, so the pointer that Font() returns stays the same for the life of the title
  // and must not be used after it.
  TFont font_;
  TAlignment alignment_ = taCenter;
  TTextLayout layout_ = tlCenter;
  int angle_ = 0;
  TKvImage* owner_;
};

class TKvChartTicks : public TPersistent {
 public:
  explicit TKvChartTicks(TKvImage* owner = nullptr);
  ~TKvChartTicks() override;

  int MinotTickLength() const { return minorLength_; }
  void SetMinotTickLength(int Value);
  int MinorTickCount() const { return minorCount_; }
  void SetMinorTickCount(int Value);
  int Length() const { return length_; }
  void SetLength(int Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  TKvChartTicksType Type() const { return type_; }
  void SetType(TKvChartTicksType Value);
  TPen* Pen() { return &pen_; }
  void SetPen(TPen* Value);

  void Assign(TPersistent* Source) override;
  void Change(TObject* Sender);

  TNotifyEvent OnChange;

 private:
  TPen pen_;
  TKvChartTicksType type_ = cttOuter;
  bool visible_ = true;
  int length_ = 5;
  int minorCount_ = 4;
  int minorLength_ = 3;
  TKvImage* owner_;
};

class TKvChartLabels : public TPersistent {
 public:
  explicit TKvChartLabels(TKvImage* owner = nullptr);
  ~TKvChartLabels() override;

  TFont* Font() { return &font_; }
  // Lets code that holds a const record read the font without being able to change it.
  const TFont* Font() const { return &font_; }
  void SetFont(TFont* Value);
  int Angle() const { return angle_; }
  void SetAngle(int Value);
  int Indent() const { return indent_; }
  void SetIndent(int Value);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  bool RoundFirstLabel() const { return roundFirstLabel_; }
  void SetRoundFirstLabel(bool Value);
  int Precision() const { return precision_; }
  void SetPrecision(int Value);

  void Assign(TPersistent* Source) override;
  void Change(TObject* Sender);

  TNotifyEvent OnChange;

 private:
  bool roundFirstLabel_ = true;
  bool visible_ = true;
  int indent_ = 2;
  int angle_ = 0;
  TFont font_;
  int precision_ = 0;
  // Null when the record was constructed without an image, so it needs a check before use.
  TKvImage* owner_;
};

}  // namespace KvC
