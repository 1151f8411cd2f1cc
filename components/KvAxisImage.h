#pragma once
// A plot frame: bevels, a title, four axes with titles, labels, ticks and
// grid, and a work area in the middle into which a derived class draws its
// data. The layout is computed anew at every paint from the text sizes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/KvBufferedImage.h"
#include "components/KvChartAxis.h"
#include "components/KvServiceFuncs.h"

namespace KvC {

enum TBevelCut : uint8_t { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };

struct TKvChartLabelsInfo {
  double Value = 0;
  std::string Text;
  TSize Extent;  // as rotated by the labels' angle
};
using TKvLabelList = std::vector<TKvChartLabelsInfo>;
// The extent of a label text, rotated by the labels' angle.
using TLabelMeasure = std::function<TSize(const std::string& text)>;

// The labels of an axis. frameLength is the frame's width for a horizontal
// axis, its height for a vertical one (used by the pixel-distance rule).
TKvLabelList BuildAxisLabels(const TKvChartAxis& axis, int frameLength, const TLabelMeasure& measure);
// Where a label of `extent` centred on `centre` along its axis is drawn: a
// horizontal axis' label spans bandFrom..bandTo vertically, a vertical
// axis' label horizontally. A label that would run past the frame moves
// inwards, so that one at the edge of the work area is shown whole.
TRect AxisLabelRect(double centre, TSize extent, int bandFrom, int bandTo, bool horizontal, const TRect& frame);
// Decimals needed to write Value, at most MaxDigits.
int CalcPrecision(double Value, int MaxDigits);
// The frame inside the bevels (each BevelWidth wide, plus BevelWidth once
// more when there is any) and the margins.
TRect BevelFrame(TRect frame, TBevelCut outer, TBevelCut inner, int bevelWidth, int leftMargin, int topMargin,
                 int rightMargin, int bottomMargin);

using TKvBeforeDrawGraphicEvent = std::function<void(TCanvas* ACanvas, TRect BorderRect)>;

class TKvAxisImage : public TKvBufferedImage {
  Q_OBJECT

 public:
  explicit TKvAxisImage(QWidget* parent = nullptr);
  ~TKvAxisImage() override;

  TBrush* Brush() { return &brush_; }
  void SetBrush(TBrush* Value);  // copies
  TPen* BorderPen() { return &borderPen_; }
  void SetBorderPen(TPen* Value);  // copies
  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor Value);
  TKvChartAxis* LeftAxis() const { return leftAxis_.get(); }
  void SetLeftAxis(TKvChartAxis* Value);
  TKvChartAxis* BottomAxis() const { return bottomAxis_.get(); }
  void SetBottomAxis(TKvChartAxis* Value);
  TKvChartAxis* TopAxis() const { return topAxis_.get(); }
  void SetTopAxis(TKvChartAxis* Value);
  TKvChartAxis* RightAxis() const { return rightAxis_.get(); }
  void SetRightAxis(TKvChartAxis* Value);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut Value);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut Value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int Value);
  int LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(int Value);
  int TopMargin() const { return topMargin_; }
  void SetTopMargin(int Value);
  int RightMargin() const { return rightMargin_; }
  void SetRightMargin(int Value);
  int BottomMargin() const { return bottomMargin_; }
  void SetBottomMargin(int Value);
  TKvChartTitle* Title() const { return title_.get(); }
  void SetTitle(TKvChartTitle* Value);
  bool DrawGridAfterData() const { return drawGridAfterData_; }
  void SetDrawGridAfterData(bool Value);
  // A picture copied into the work area by the base drawing; not owned.
  TBitmap* GraphicBitmap() const { return graphicBitmap_; }
  void SetGraphicBitmap(TBitmap* Value);
  TColor GraphicTransparentColor() const { return transparentColor_; }
  void SetGraphicTransparentColor(TColor Value);

  // Texts are measured with this (the machine's fonts unless set).
  void SetTextMeasurer(TTextMeasurer measurer) { measurer_ = std::move(measurer); }

  // Valid after a paint: what was left of the picture after bevels, margins
  // and titles, and the area inside the axes.
  TRect FrameRect() const { return frameRect_; }
  TRect WorkRect() const { return workRect_; }
  double HorizontalScale() const { return horizontalScale_; }
  double VerticalScale() const { return verticalScale_; }

  // Left axis when LeftAxis is true, else right; true when inside. They
  // map as the curves of a chart are drawn.
  bool ValueToGraphPoint(TDPoint Value, TPoint& Point, bool LeftAxis);
  bool GraphPointToValue(TPoint Point, TDPoint& Value, bool LeftAxis);

  TNotifyEvent OnPrepareGraphicBitmap;
  TKvBeforeDrawGraphicEvent OnBeforeDrawGraphic;

 protected:
  // The background is a tile laid under the whole frame, not the picture's
  // size: a frame keeps the size it was given whatever AutoSize says.
  void AdjustSize() override {}
  void PrepareDisplayedBitmap(TBitmap* Bitmap) override;
  virtual void DrawGraphic(TBitmap* Bitmap);
  // The part of the work area Work that DrawGraphic will paint over
  // completely, so that the frame need not fill it first; empty by default.
  virtual TRect GraphicCover(const TRect& /*Work*/) const { return TRect(); }
  virtual void DoAutoScale() {}
  virtual void DrawAxis(TBitmap* Bitmap);
  void DrawBevel(TBitmap* Bitmap);
  void DrawTitles(TBitmap* Bitmap);
  void DrawWorkArea(TBitmap* Bitmap, TRect R, const TRect& Cover = TRect());
  void GetAxisLabelSizes(TBitmap* Bitmap, TKvChartAxis* Axis, TKvLabelList& Labels, int& Count, int& MaxWidth,
                         int& MaxHeight, bool Horizontal);
  void DrawVertAxis(TBitmap* Bitmap, TKvChartAxis* Axis, const TKvLabelList& Labels, int BandFrom, int BandTo,
                    int AxisX, bool LeftSide);
  void DrawHorizAxis(TBitmap* Bitmap, TKvChartAxis* Axis, const TKvLabelList& Labels, int BandFrom, int BandTo,
                     int AxisY, bool BottomSide);
  void SetHorizontalScale(double Value) { horizontalScale_ = Value; }

  TRect frameRect_;
  TRect workRect_;

 private:
  std::unique_ptr<TKvChartAxis> NewAxis();
  // The work area's mapping against the bottom and the given vertical axis;
  // it becomes the horizontal and vertical scale.
  TKvWorkMapping Mapping(bool LeftAxis);
  void OwnChange() { Change(this); }

  TBrush brush_;
  TPen borderPen_;
  TColor backgroundColor_ = clBtnFace;
  std::unique_ptr<TKvChartAxis> leftAxis_, bottomAxis_, topAxis_, rightAxis_;
  TBevelCut bevelOuter_ = bvLowered;
  TBevelCut bevelInner_ = bvRaised;
  int bevelWidth_ = 1;
  int leftMargin_ = 3, topMargin_ = 7, rightMargin_ = 2, bottomMargin_ = 3;
  std::unique_ptr<TKvChartTitle> title_;
  bool drawGridAfterData_ = false;
  TBitmap* graphicBitmap_ = nullptr;
  TColor transparentColor_ = clWhite;
  double horizontalScale_ = 1;
  double verticalScale_ = 1;
  TTextMeasurer measurer_ = MeasureTextWithQt;
};

}  // namespace KvC
