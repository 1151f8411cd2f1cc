/*
 * Lays out and paints a plot frame from the outside inwards, then converts between plot values and
 * pixels. At a paint, PrepareDisplayedBitmap has the base size and fill the bitmap; bevels,
 * margins and titles then cut frameRect_ down, and DrawAxis takes room for labels and ticks to
 * arrive at workRect_. The order matters, since each step reads the rectangle left by the one
 * before. BuildAxisLabels picks the values that labels, ticks and grid lines share. The two
 * conversion methods work on the workRect_ of the last paint.
 */
#include "components/KvAxisImage.h"

#include <algorithm>
#include <cmath>

#include "components/KvChartUpdate.h"
#include "platform/Convert.h"

namespace KvC {

namespace {

// The fixed-point format writes at most 18 decimals; a range too small for
// two distinct texts at that precision has no more labels to find.
constexpr int kMaxLabelPrecision = 18;
// No axis shows more labels than this; a step far below the range would
// otherwise walk for ever.
constexpr int kMaxLabelSteps = 100000;

int Trunc(double v) { return platform::TruncToInt(v); }

void ShrinkBevel(TRect& frame, int width) { InflateRect(frame, -width, -width); }

}  // namespace

// Picks a step, then walks from Min towards Max, adding decimals until two different texts come
// out or the precision limit is passed. For 0 to 0.5 with a frequency of 0.1, precision 0 and
// CountPixelsCanBeMore off, the step truncates to 0, so the precision rises to 1 and the labels
// run from 0.0 to 0.5.
TKvLabelList BuildAxisLabels(const TKvChartAxis& axis, int frameLength, const TLabelMeasure& measure) {
  TKvLabelList labels;
  const double min = axis.Min(), max = axis.Max();
  if ((axis.Frequency() == 0 && axis.CountLabels() == 0) || max == min) return labels;
  if (!std::isfinite(min) || !std::isfinite(max)) return labels;
  const double range = max - min;
  // A label count wins over a pixel distance, which wins over the frequency. Five labels on 0 to
  // 100 give 100 / 4 = 25; 50 pixels on a 400 pixel frame with a range of 200 give 50 * 200 / 400
  // = 25.
  double s;
  if (axis.CountLabels() > 0) {
    // One label asked for: the step spans the range, so both ends show.
    s = std::fabs(range) / std::max(axis.CountLabels() - 1, 1);
  } else if (axis.CountPixelsBetweenLabels() <= 0) {
    // Only the size of the frequency counts here; its sign tells the drawing methods from which
    // end the axis starts.
    s = std::fabs(axis.Frequency());
  } else {
    if (frameLength <= 0) return labels;
    // The distance is a length: a reversed axis steps by the same amount.
    s = axis.CountPixelsBetweenLabels() * std::fabs(range) / frameLength;
  }
  if (!std::isfinite(s) || s <= 0) return labels;

  const int firstPrecision = axis.Labels()->Precision();
  int p = firstPrecision;
  std::string lastText;
  do {
    // Cuts the step down to digits the text can show. Precision 1 turns 0.37 into 0.3; a negative
    // precision works on tens, so -1 turns 25 into 20.
    const double scale = std::pow(10.0, p);
    double d = std::trunc(scale * s) / scale;
    // The step vanished at this precision. The continue goes to the loop's own test at the bottom,
    // so the precision limit still holds.
    if (d == 0) {
      if (p < 0 || !axis.CountPixelsCanBeMore()) {
        ++p;
        continue;
      }
      d = scale;
    }
    labels.clear();
    double v = axis.Labels()->RoundFirstLabel() ? std::ceil(scale * min) / scale : min;
    // With e = -1 both comparisons below are mirrored, so one loop walks down a falling axis as
    // well as up a rising one.
    const double e = max >= min ? 1 : -1;
    for (int steps = 0; e * max >= e * v && e * v >= e * min && steps < kMaxLabelSteps; ++steps) {
      // Up to precision 0 the text is a whole number, while the stored Value keeps its fraction
      // and decides where the label goes.
      const std::string text = p <= 0 ? platform::IntToStr(platform::TruncToInt64(v))
                                      : platform::FloatToStrF(v, platform::FloatFormat::Fixed, 7, p);
      if (text != lastText) {
        labels.push_back({v, text, measure ? measure(text) : TSize{}});
        lastText = text;
      }
      v += e * d;
    }
    // On a rising axis a step longer than the range cannot reach a second label at a finer
    // precision, so one label is accepted.
    if (s > range && !labels.empty()) break;
    ++p;
  } while (labels.size() < 2 && p <= std::max(firstPrecision, kMaxLabelPrecision));
  return labels;
}

// Centres the label, then pulls it back into the frame. In a frame from 0 to 200, a text 40 long
// centred on 195 would run from 175 to 215, so it starts at 160 instead.
TRect AxisLabelRect(double centre, TSize extent, int bandFrom, int bandTo, bool horizontal, const TRect& frame) {
  // As wide (high) as the text, so that centring it clips nothing.
  const int length = horizontal ? extent.cx : extent.cy;
  int from = Trunc(centre - length / 2);
  const int low = horizontal ? frame.Left : frame.Top;
  const int high = horizontal ? frame.Right : frame.Bottom;
  if (from + length > high) from = high - length;
  // Tested last, so a text longer than the frame keeps its start visible and runs over the high
  // edge.
  if (from < low) from = low;
  return horizontal ? TRect(from, bandFrom, from + length, bandTo) : TRect(bandFrom, from, bandTo, from + length);
}

// Multiplies by growing powers of ten until the product is whole: 2.5 becomes 25 at once and gives
// 1. The comparison is exact; 0.125 with two digits allowed finds no whole product and gives 2.
int CalcPrecision(double Value, int MaxDigits) {
  if (Value == std::floor(Value)) return 0;
  for (int i = 1; i <= MaxDigits; ++i) {
    const double product = Value * std::pow(10.0, i);
    if (std::trunc(std::floor(product)) == product) return i;
  }
  return MaxDigits;
}

// With both cuts set, width 1 and margins of 3, 7, 2 and 3, a 400 by 250 frame loses 3 on each
// side to the bevels and ends as 6, 10, 395, 244.
TRect BevelFrame(TRect frame, TBevelCut outer, TBevelCut inner, int bevelWidth, int leftMargin, int topMargin,
                 int rightMargin, int bottomMargin) {
  if (outer != bvNone) ShrinkBevel(frame, bevelWidth);
  if (inner != bvNone) ShrinkBevel(frame, bevelWidth);
  if (outer != bvNone || inner != bvNone) ShrinkBevel(frame, bevelWidth);
  frame.Left += leftMargin;
  frame.Top += topMargin;
  frame.Right -= rightMargin;
  frame.Bottom -= bottomMargin;
  return frame;
}

// The handlers route changes made directly through the Brush and BorderPen pointers to OwnChange,
// so callers need not use a setter.
TKvAxisImage::TKvAxisImage(QWidget* parent) : TKvBufferedImage(parent) {
  brush_.OnChange = [this](TObject*) { OwnChange(); };
  borderPen_.OnChange = [this](TObject*) { OwnChange(); };
  leftAxis_ = NewAxis();
  rightAxis_ = NewAxis();
  topAxis_ = NewAxis();
  bottomAxis_ = NewAxis();
  leftAxis_->Title()->SetAngle(90);
  rightAxis_->Title()->SetAngle(90);
  title_ = std::make_unique<TKvChartTitle>();
  title_->Font()->SetName("Tahoma");
  title_->Font()->SetColor(clBlue);
  title_->Font()->SetStyle(fsBold);
  title_->OnChange = [this](TObject*) { OwnChange(); };
  resize(400, 250);
}

TKvAxisImage::~TKvAxisImage() { destroying_ = true; }

// Sets the defaults shared by the four axes. OnChange is attached last, so these settings do not
// call OwnChange on a control still being built.
std::unique_ptr<TKvChartAxis> TKvAxisImage::NewAxis() {
  auto axis = std::make_unique<TKvChartAxis>();
  axis->Ticks()->Pen()->SetColor(clGray);
  axis->GridPen()->SetColor(clGray);
  axis->GridPen()->SetStyle(psDot);
  axis->AxisPen()->SetWidth(2);
  axis->OnChange = [this](TObject*) { OwnChange(); };
  return axis;
}

void TKvAxisImage::SetBrush(TBrush* Value) {
  if (Value && Value != &brush_) brush_.Assign(Value);
}
void TKvAxisImage::SetBorderPen(TPen* Value) {
  if (Value && Value != &borderPen_) borderPen_.Assign(Value);
}
void TKvAxisImage::SetBackgroundColor(TColor Value) {
  if (StoreChanged(backgroundColor_, Value)) OwnChange();
}
// Assigns into the owned axis instead of replacing it, so pointers handed out by LeftAxis stay
// valid.
void TKvAxisImage::SetLeftAxis(TKvChartAxis* Value) {
  if (Value != leftAxis_.get()) leftAxis_->Assign(Value);
}
void TKvAxisImage::SetBottomAxis(TKvChartAxis* Value) {
  if (Value != bottomAxis_.get()) bottomAxis_->Assign(Value);
}
void TKvAxisImage::SetTopAxis(TKvChartAxis* Value) {
  if (Value != topAxis_.get()) topAxis_->Assign(Value);
}
void TKvAxisImage::SetRightAxis(TKvChartAxis* Value) {
  if (Value != rightAxis_.get()) rightAxis_->Assign(Value);
}
void TKvAxisImage::SetTitle(TKvChartTitle* Value) {
  if (Value != title_.get()) title_->Assign(Value);
}
void TKvAxisImage::SetBevelOuter(TBevelCut Value) {
  if (StoreChanged(bevelOuter_, Value)) Invalidate();
}
void TKvAxisImage::SetBevelInner(TBevelCut Value) {
  if (StoreChanged(bevelInner_, Value)) Invalidate();
}
void TKvAxisImage::SetBevelWidth(int Value) {
  if (StoreChanged(bevelWidth_, Value)) OwnChange();
}
void TKvAxisImage::SetLeftMargin(int Value) {
  if (StoreChanged(leftMargin_, Value)) OwnChange();
}
void TKvAxisImage::SetTopMargin(int Value) {
  if (StoreChanged(topMargin_, Value)) OwnChange();
}
void TKvAxisImage::SetRightMargin(int Value) {
  if (StoreChanged(rightMargin_, Value)) OwnChange();
}
void TKvAxisImage::SetBottomMargin(int Value) {
  if (StoreChanged(bottomMargin_, Value)) OwnChange();
}
// Decides which of two places draws the picture: DrawWorkArea, before the grid, when set; the end
// of PrepareDisplayedBitmap, over the grid, otherwise.
void TKvAxisImage::SetDrawGridAfterData(bool Value) {
  if (StoreChanged(drawGridAfterData_, Value)) OwnChange();
}
void TKvAxisImage::SetGraphicTransparentColor(TColor Value) {
  if (StoreChanged(transparentColor_, Value)) OwnChange();
}

// Keeps only the pointer, so the caller must keep the bitmap alive while it is in use here. The
// old picture's handler is removed first, or its later changes would still reach this control.
// Null is ignored.
void TKvAxisImage::SetGraphicBitmap(TBitmap* Value) {
  if (!Value || Value == graphicBitmap_) return;
  if (graphicBitmap_) graphicBitmap_->OnChange = nullptr;
  graphicBitmap_ = Value;
  graphicBitmap_->OnChange = [this](TObject*) { OwnChange(); };
  OwnChange();
}

void TKvAxisImage::PrepareDisplayedBitmap(TBitmap* Bitmap) {
  if (!Bitmap) return;
  // The frame always fills the control.
  if (BackDrawMode() == bdmSimple) SetBackDrawMode(bdmTiled);
  // Must come first, because it sets the bitmap size that frameRect_ starts from.
  TKvBufferedImage::PrepareDisplayedBitmap(Bitmap);
  Bitmap->Canvas()->SetTextMeasurer(measurer_);
  frameRect_ = TRect(0, 0, Bitmap->Width(), Bitmap->Height());
  // Placed ahead of DrawAxis so that ranges set by an override are the ones the labels are built
  // from.
  DoAutoScale();
  DrawBevel(Bitmap);
  DrawTitles(Bitmap);
  DrawAxis(Bitmap);
  if (!drawGridAfterData_) DrawGraphic(Bitmap);
}

void TKvAxisImage::DrawBevel(TBitmap* Bitmap) {
  TCanvas* canvas = Bitmap->Canvas();
  for (TBevelCut cut : {bevelOuter_, bevelInner_}) {
    if (cut == bvNone) continue;
    const bool lowered = cut == bvLowered;
    Frame3D(canvas, frameRect_, lowered ? clBtnShadow : clBtnHighlight, lowered ? clBtnHighlight : clBtnShadow,
            bevelWidth_);
  }
  // Given bvNone twice, BevelFrame takes off only the margins. The extra bevel width follows
  // below, once even when both cuts are set.
  frameRect_ = BevelFrame(frameRect_, bvNone, bvNone, bevelWidth_, leftMargin_, topMargin_, rightMargin_,
                          bottomMargin_);
  if (bevelOuter_ != bvNone || bevelInner_ != bvNone) ShrinkBevel(frameRect_, bevelWidth_);
}

void TKvAxisImage::DrawTitles(TBitmap* Bitmap) {
  TCanvas* canvas = Bitmap->Canvas();
  struct Entry {
    TKvChartTitle* title;
    bool counts;
    SIZE size;
  };
  auto entry = [&](TKvChartTitle* title, const TKvChartAxis* axis) {
    // A title that is hidden, empty or on a hidden axis keeps a zero size, so the other bands
    // close up over it.
    Entry e{title, title->Visible() && !title->Text().empty() && (!axis || axis->Visible()), {}};
    if (e.counts) {
      canvas->SetFont(title->Font());
      CalcTextSize(canvas, e.size, title->Angle(), title->Text());
    }
    return e;
  };
  Entry T = entry(title_.get(), nullptr);
  Entry L = entry(leftAxis_->Title(), leftAxis_.get());
  Entry R = entry(rightAxis_->Title(), rightAxis_.get());
  Entry B = entry(bottomAxis_->Title(), bottomAxis_.get());
  Entry P = entry(topAxis_->Title(), topAxis_.get());
  // Bands are placed in this fixed copy, since frameRect_ shrinks with each title drawn. Indents
  // shrink frameRect_ but do not shift later bands: from 10, a title 20 high with indent 5 and a
  // top axis title 14 high with indent 2 make top 44 and frameRect_.Top 51.
  const TRect F = frameRect_;
  const int top = F.Top + T.size.cy + P.size.cy;
  auto draw = [&](Entry& e, TRect band) {
    if (!e.counts) return false;
    canvas->SetFont(e.title->Font());
    DrawTitleText(canvas, band, TPoint(0, 0), e.title->Angle(), e.title->Text(), e.title->Alignment(),
                  e.title->Layout());
    return true;
  };
  if (draw(T, TRect(F.Left + L.size.cx, F.Top, F.Right - R.size.cx, F.Top + T.size.cy)))
    frameRect_.Top += T.size.cy + T.title->Indent();
  if (draw(P, TRect(F.Left + L.size.cx, F.Top + T.size.cy, F.Right - R.size.cx, top)))
    frameRect_.Top += P.size.cy + P.title->Indent();
  if (draw(L, TRect(F.Left, top, F.Left + L.size.cx, F.Bottom - B.size.cy)))
    frameRect_.Left += L.size.cx + L.title->Indent();
  if (draw(B, TRect(F.Left + L.size.cx, F.Bottom - B.size.cy, F.Right - R.size.cx, F.Bottom)))
    frameRect_.Bottom -= B.size.cy + B.title->Indent();
  if (draw(R, TRect(F.Right - R.size.cx, top, F.Right, F.Bottom - B.size.cy)))
    frameRect_.Right -= R.size.cx + R.title->Indent();
}

// Measures against the frame left by the titles, not the work area, because the work area is known
// only once these sizes are. The font is set first, as the callback measures with the canvas as it
// stands.
void TKvAxisImage::GetAxisLabelSizes(TBitmap* Bitmap, TKvChartAxis* Axis, TKvLabelList& Labels, int& Count,
                                     int& MaxWidth, int& MaxHeight, bool Horizontal) {
  TCanvas* canvas = Bitmap->Canvas();
  canvas->SetFont(Axis->Labels()->Font());
  const int angle = Axis->Labels()->Angle();
  Labels = BuildAxisLabels(*Axis, Horizontal ? frameRect_.Width() : frameRect_.Height(),
                           [&](const std::string& text) {
                             SIZE size;
                             CalcTextSize(canvas, size, angle, text);
                             return size;
                           });
  Count = int(Labels.size());
  MaxWidth = MaxHeight = 0;
  for (const TKvChartLabelsInfo& label : Labels) {
    MaxWidth = std::max(MaxWidth, label.Extent.cx);
    MaxHeight = std::max(MaxHeight, label.Extent.cy);
  }
}

void TKvAxisImage::DrawAxis(TBitmap* Bitmap) {
  const TRect F = frameRect_;
  int l = F.Left, t = F.Top, r = F.Right, b = F.Bottom;
  struct Side {
    TKvChartAxis* axis;
    bool horizontal;
    TKvLabelList labels;
    int count = 0, maxWidth = 0, maxHeight = 0;
  };
  Side left{leftAxis_.get(), false, {}}, right{rightAxis_.get(), false, {}}, top{topAxis_.get(), true, {}},
      bottom{bottomAxis_.get(), true, {}};
  // Moves one edge inwards by the room its axis needs. A left edge at 10 with labels 25 wide,
  // indent 3 and outer ticks of 5 goes to 43; inner ticks take no room.
  auto inset = [&](Side& s, int& edge, int sign) {
    if (!s.axis->Visible()) return;
    GetAxisLabelSizes(Bitmap, s.axis, s.labels, s.count, s.maxWidth, s.maxHeight, s.horizontal);
    if (s.axis->Labels()->Visible())
      edge += sign * (s.axis->Labels()->Indent() + (s.horizontal ? s.maxHeight : s.maxWidth));
    if (s.axis->Ticks()->Visible() && s.axis->Ticks()->Type() == cttOuter) edge += sign * s.axis->Ticks()->Length();
  };
  inset(left, l, +1);
  inset(right, r, -1);
  inset(top, t, +1);
  inset(bottom, b, -1);

  const int w = borderPen_.Width();
  const int h1 = w / 2, h2 = (w - 1) / 2;
  const int l1 = l + h1, t1 = t + h1, r1 = r - h2 - 2, b1 = b - h2 - 2;
  auto axisPen = [&](TKvChartAxis* axis) { return axis->Visible() && axis->AxisVisible() ? axis->AxisPen() : &borderPen_; };
  // The work area as it stands once the axis lines below are drawn.
  const TRect work(l1 + axisPen(leftAxis_.get())->Width() - 1, t1 + axisPen(topAxis_.get())->Width(),
                   r1 - axisPen(rightAxis_.get())->Width() + 1, b1 - axisPen(bottomAxis_.get())->Width() + 1);
  // A provisional area: the grid, labels and ticks below are placed against it, and so is the
  // picture when it goes under the grid.
  workRect_ = TRect(l + w, t + w, r - w, b - w);
  DrawWorkArea(Bitmap, TRect(l, t, r, b), GraphicCover(work));

  DrawVertAxis(Bitmap, left.axis, left.labels, F.Left, F.Left + left.maxWidth, l, true);
  DrawVertAxis(Bitmap, right.axis, right.labels, F.Right - right.maxWidth, F.Right, workRect_.Right - w, false);
  DrawHorizAxis(Bitmap, bottom.axis, bottom.labels, F.Bottom - bottom.maxHeight, F.Bottom, workRect_.Bottom - w,
                true);
  DrawHorizAxis(Bitmap, top.axis, top.labels, F.Top, F.Top + top.maxHeight, t, false);

  TCanvas* canvas = Bitmap->Canvas();
  auto line = [&](TKvChartAxis* axis, int x0, int y0, int x1, int y1) {
    canvas->SetPen(axisPen(axis));
    canvas->MoveTo(x0, y0);
    canvas->LineTo(x1, y1);
    return canvas->Pen()->Width();
  };
  // The axis lines come last, over the ends of grid and ticks, and their widths fix the final
  // area: l1 at 43 with a pen of 2 makes Left 44.
  workRect_.Left = l1 + line(leftAxis_.get(), l1, t1, l1, b1) - 1;
  workRect_.Right = r1 - line(rightAxis_.get(), r1, t1, r1, b1) + 1;
  workRect_.Bottom = b1 - line(bottomAxis_.get(), l1, b1, r1, b1) + 1;
  workRect_.Top = t1 + line(topAxis_.get(), l1, t1, r1, t1);
}

void TKvAxisImage::DrawWorkArea(TBitmap* Bitmap, TRect R, const TRect& Cover) {
  const int w = borderPen_.Width();
  // The path the border pen follows: R from 0 to 100 gives 0 to 99 for a pen of 1 and 1 to 98 for
  // a pen of 3.
  const TRect inner(R.Left + w / 2, R.Top + w / 2, R.Right - (w - 1) / 2 - 1, R.Bottom - (w - 1) / 2 - 1);
  TCanvas* canvas = Bitmap->Canvas();
  canvas->SetPen(&borderPen_);
  // A rectangle with a pen fills at most the inside of its outline; when the
  // picture paints over all of that, only the outline is drawn.
  const bool covered = borderPen_.Style() != psClear && Cover.Left <= inner.Left + 1 && Cover.Top <= inner.Top + 1 &&
                       Cover.Right >= inner.Right - 1 && Cover.Bottom >= inner.Bottom - 1 && !IsRectEmpty(Cover);
  if (Background()->Empty()) {
    // A brush that is not solid can leave gaps, so the background colour is laid under it first.
    if (brush_.Style() != bsSolid) {
      canvas->Brush()->SetColor(backgroundColor_);
      canvas->Brush()->SetStyle(covered ? bsClear : bsSolid);
      canvas->Rectangle(inner);
    }
    canvas->SetBrush(&brush_);
    if (covered) canvas->Brush()->SetStyle(bsClear);
    canvas->Rectangle(inner);
    // Gives the brush its own style back for the handler below and later drawing.
    if (covered) canvas->SetBrush(&brush_);
  }
  if (OnBeforeDrawGraphic) OnBeforeDrawGraphic(canvas, inner);
  if (drawGridAfterData_) DrawGraphic(Bitmap);
}

// Text, grid line and tick of a label share one position, measured as offset o from base, the end
// where Min lies. The label list places grid and ticks even when the texts are hidden.
void TKvAxisImage::DrawVertAxis(TBitmap* Bitmap, TKvChartAxis* Axis, const TKvLabelList& Labels, int BandFrom,
                                int BandTo, int AxisX, bool LeftSide) {
  if (!Axis->Visible() || Labels.empty()) return;
  TCanvas* canvas = Bitmap->Canvas();
  canvas->SetFont(Axis->Labels()->Font());
  canvas->Brush()->SetColor(Color());
  const double span = Axis->Max() - Axis->Min();
  // On a falling axis the span is negative, but so is label.Value - Min, so the product stays
  // positive.
  const double scale = span != 0 ? workRect_.Height() / span : 1;
  // A negative frequency turns the axis over: Min goes to the top and offsets run downwards.
  const int e = Axis->Frequency() < 0 ? -1 : 1;
  const int base = e == 1 ? workRect_.Bottom : workRect_.Top;
  TKvChartTicks* ticks = Axis->Ticks();
  int k = ticks->Type() == cttOuter ? -1 : 1;
  if (!LeftSide) k = -k;
  double previous = 0;
  for (size_t i = 0; i < Labels.size(); ++i) {
    const TKvChartLabelsInfo& label = Labels[i];
    // The extra 1 puts Min on the last row inside. With Bottom 200, a height of 100 and an axis
    // from 0 to 50, Min lands on 199 and 10 on 179.
    const double o = (label.Value - Axis->Min()) * scale * e + 1;
    const double y = base - o;
    if (Axis->Labels()->Visible())
      DrawTitleText(canvas, AxisLabelRect(y, label.Extent, BandFrom, BandTo, false, frameRect_), TPoint(0, 0),
                    Axis->Labels()->Angle(), label.Text, LeftSide ? taRightJustify : taLeftJustify, tlCenter);
    if (Axis->GridVisible()) {
      canvas->SetPen(Axis->GridPen());
      canvas->MoveTo(workRect_.Left, Trunc(y));
      canvas->LineTo(workRect_.Right, Trunc(y));
    }
    if (ticks->Visible()) {
      canvas->SetPen(ticks->Pen());
      canvas->MoveTo(AxisX + ticks->Length() * k, Trunc(y));
      canvas->LineTo(AxisX, Trunc(y));
      // Divides the gap back to the previous label, so the first label has none. With three minor
      // ticks, offsets 21 and 61 give 21, 31, 41 and 51; the first falls on the previous main
      // tick.
      if (i > 0 && ticks->MinorTickCount() > 0)
        for (int j = 0; j <= ticks->MinorTickCount(); ++j) {
          const double m = previous + (o - previous) * j / (ticks->MinorTickCount() + 1);
          canvas->MoveTo(AxisX + ticks->MinotTickLength() * k, Trunc(base - m));
          canvas->LineTo(AxisX, Trunc(base - m));
        }
    }
    previous = o;
  }
}

// Follows DrawVertAxis, but scales by the width less one, so Min and Max fall on the first and
// last columns. With Left 50, width 101 and an axis from 0 to 20, 4 lands on 70 and 20 on 150.
void TKvAxisImage::DrawHorizAxis(TBitmap* Bitmap, TKvChartAxis* Axis, const TKvLabelList& Labels, int BandFrom,
                                 int BandTo, int AxisY, bool BottomSide) {
  if (!Axis->Visible() || Labels.empty()) return;
  TCanvas* canvas = Bitmap->Canvas();
  canvas->SetFont(Axis->Labels()->Font());
  canvas->Brush()->SetColor(Color());
  const double span = Axis->Max() - Axis->Min();
  const double scale = span != 0 ? (workRect_.Width() - 1) / span : 1;
  const int e = Axis->Frequency() < 0 ? -1 : 1;
  const int base = e == 1 ? workRect_.Left : workRect_.Right - 1;
  TKvChartTicks* ticks = Axis->Ticks();
  int k = ticks->Type() == cttOuter ? 1 : -1;
  if (!BottomSide) k = -k;
  double previous = 0;
  for (size_t i = 0; i < Labels.size(); ++i) {
    const TKvChartLabelsInfo& label = Labels[i];
    const double o = (label.Value - Axis->Min()) * scale * e;
    const double x = base + o;
    if (Axis->Labels()->Visible())
      DrawTitleText(canvas, AxisLabelRect(x, label.Extent, BandFrom, BandTo, true, frameRect_), TPoint(0, 0),
                    Axis->Labels()->Angle(), label.Text, taCenter, BottomSide ? tlTop : tlBottom);
    if (Axis->GridVisible()) {
      canvas->SetPen(Axis->GridPen());
      canvas->MoveTo(Trunc(x), workRect_.Top);
      canvas->LineTo(Trunc(x), workRect_.Bottom);
    }
    if (ticks->Visible()) {
      canvas->SetPen(ticks->Pen());
      canvas->MoveTo(Trunc(x), AxisY + ticks->Length() * k);
      canvas->LineTo(Trunc(x), AxisY);
      if (i > 0 && ticks->MinorTickCount() > 0)
        for (int j = 0; j <= ticks->MinorTickCount(); ++j) {
          const double m = previous + (o - previous) * j / (ticks->MinorTickCount() + 1);
          canvas->MoveTo(Trunc(base + m), AxisY + ticks->MinotTickLength() * k);
          canvas->LineTo(Trunc(base + m), AxisY);
        }
    }
    previous = o;
  }
}

void TKvAxisImage::DrawGraphic(TBitmap* Bitmap) {
  // Tested before the handler runs, so OnPrepareGraphicBitmap is not called for an empty picture.
  // The size used for the copy is read after it.
  if (!Bitmap || Bitmap->Empty() || !graphicBitmap_ || graphicBitmap_->Empty()) return;
  UpdateBracket bracket(this);
  if (OnPrepareGraphicBitmap) OnPrepareGraphicBitmap(this);
  Bitmap->Canvas()->BrushCopy(workRect_, graphicBitmap_,
                              TRect(0, 0, graphicBitmap_->Width(), graphicBitmap_->Height()), transparentColor_);
}

// Point is filled in even when the result is false and it lies outside the work area.
bool TKvAxisImage::ValueToGraphPoint(TDPoint Value, TPoint& Point, bool LeftAxis) {
  const TKvWorkMapping mapping = Mapping(LeftAxis);
  Point = mapping.ToPixel(Value);
  return PtInRect(workRect_, Point);
}

// Judges by the axis ranges, both ends included, not by the pixel rectangle. Value is set either
// way.
bool TKvAxisImage::GraphPointToValue(TPoint Point, TDPoint& Value, bool LeftAxis) {
  const TKvChartAxis* y = LeftAxis ? leftAxis_.get() : rightAxis_.get();
  Value = Mapping(LeftAxis).ToValue(Point);
  return bottomAxis_->Min() <= Value.x && Value.x <= bottomAxis_->Max() && y->Min() <= Value.y &&
         Value.y <= y->Max();
}

// Overwrites both scales on each call, so VerticalScale follows whichever vertical axis was asked
// for last. The top axis plays no part.
TKvWorkMapping TKvAxisImage::Mapping(bool LeftAxis) {
  const TKvChartAxis* y = LeftAxis ? leftAxis_.get() : rightAxis_.get();
  const TKvWorkMapping mapping(workRect_, bottomAxis_->Min(), bottomAxis_->Max(), y->Min(), y->Max());
  horizontalScale_ = mapping.XScale;
  verticalScale_ = mapping.YScale;
  return mapping;
}

}  // namespace KvC
