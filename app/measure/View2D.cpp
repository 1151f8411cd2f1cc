/*
 * Draws two windows over a multilayer scan: one channel of one layer as a colour image with its
 * palette bar, and the current line of one channel as a chart with a curve for each layer. The
 * caller fills the public fields, then SetLayers stores a borrowed pointer to the layers and
 * builds the popup menu from those fields. TFView2D::Update works out the finished lines and their
 * value range first, because the image's colour callback reads Min, Max, Pattern and Line from the
 * view while it paints. In the profile window LineUpdate adds the curves that are still lacking,
 * so a curve's index is its layer's index.
 */
#include "app/measure/View2D.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMdiSubWindow>
#include <QMenu>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

#include "app/data/AFMData.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/TomographyRules.h"
#include "components/KvChart.h"
#include "components/KvChartLineSeries.h"
#include "components/KvMatrixImage.h"
#include "components/KvPaletteBar.h"
#include "platform/Convert.h"

// The colour is packed with red in the lowest byte, then green, then blue. Without ProgramOptions
// the level is clamped to 0..1 and becomes a grey: 0.5 gives 127, and the multiplication copies it
// into all three bytes as 0x7F7F7F. With ProgramOptions the level is passed on unclamped.
void LevelColorBytes(double level, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint32_t color = ProgramOptions ? ProgramOptions->LevelColor(level)
                                        : static_cast<uint32_t>(std::clamp(level, 0.0, 1.0) * 255) * 0x010101u;
  r = color & 0xFF;
  g = (color >> 8) & 0xFF;
  b = (color >> 16) & 0xFF;
}

// Asks for the keys held at this moment, not for the state that came with the last event Qt
// processed.
bool (*ShiftHeld)() = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };

// The window's width is the one the user chose; only the height is corrected. For a square matrix
// in a frame 460 wide that adds 60 across and 40 down, the image is 400 wide, so the frame becomes
// 440 high.
void KeepImageProportions(QWidget* form, const QWidget* image, const TSPMData* shown, bool& adjusting) {
  if (adjusting || !shown || !ShiftHeld()) return;
  QWidget* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
  if (!frame) frame = form;
  if (frame->isMaximized() || frame->isMinimized()) return;
  // Measured now rather than when the channel was shown: the layout has
  // already placed the image for this size, and a view filled before it was
  // first shown had no settled layout to measure.
  const int addedWidth = frame->width() - image->width();
  const int addedHeight = frame->height() - image->height();
  const int height = tomo::ProportionalHeight(frame->width(), addedWidth, addedHeight, shown->Width(), shown->Height());
  // Catches the -1 of an empty matrix and any height that would leave no room for the image. A
  // height that is right already needs no resize.
  if (height <= addedHeight || height == frame->height()) return;
  adjusting = true;
  frame->resize(frame->width(), height);
  adjusting = false;
}

bool ScannedRange(TSPMData& channel, int pattern, int line, int finishedFirst, int finishedLast, int32_t& min,
                  int32_t& max) {
  TChannelLock lock(channel);
  // Set before the first return, so that a channel without values also gives a defined 0..0.
  min = max = 0;
  const int32_t* values = channel.Values();
  if (!values) return false;
  const int width = channel.Width(), height = channel.Height();
  const bool rows = pattern % 2 == 0;
  int first = 0, last = 0;
  tomo::ScannedLines(pattern, line, rows ? height : width, first, last);
  first = std::max(first, finishedFirst);
  last = std::min(last, finishedLast);
  bool any = false;
  for (int l = first; l < last; ++l) {
    const int count = rows ? width : height;
    for (int i = 0; i < count; ++i) {
      const int32_t v = rows ? values[static_cast<std::size_t>(l) * width + i]
                             : values[static_cast<std::size_t>(i) * width + l];
      // The first value sets both bounds; starting from the 0..0 above would keep 0 in the range
      // even when every value lies above it.
      if (!any) {
        min = max = v;
        any = true;
      } else {
        min = std::min(min, v);
        max = std::max(max, v);
      }
    }
  }
  return any;
}

void ShowFinishedLines(KvC::TKvMatrixImage* image, TSPMData& channel, int pattern, int finishedFirst,
                       int finishedLast) {
  // Update calls this while it holds a lock on the same channel, so the code relies on one thread
  // being able to take the lock twice.
  TChannelLock lock(channel);
  const int32_t* values = channel.Values();
  if (!values) return;
  const int width = channel.Width(), height = channel.Height();
  // The finished lines span the full width for row patterns and the full height for column
  // patterns. For 100 × 50 points with rows [0, 10) finished, the part is (0, 0, 100, 10).
  const KvC::TRect part = pattern % 2 == 0 ? KvC::TRect(0, finishedFirst, width, finishedLast)
                                           : KvC::TRect(finishedFirst, 0, finishedLast, height);
  image->SetNewDataPart(values, width, height, part, KvC::clWhite);
}

namespace {

void SetUpAxes(KvC::TKvMatrixImage* image, KvC::TKvPaletteBar* bar) {
  image->LeftAxis()->SetVisible(true);
  image->BottomAxis()->SetVisible(true);
  image->Title()->SetVisible(true);
  bar->setFixedWidth(45);
  bar->RightAxis()->SetVisible(true);
  bar->Title()->SetVisible(true);
  // Stands only until an Update that finds its channel writes that channel's unit here.
  bar->Title()->SetText("Z, nm");
  image->Loaded();
  bar->Loaded();
}

// Turns raw codes into the channel's unit and divides the axis into ten steps: codes 100..300 at a
// scale of 0.5 give 50..150 with a step of 10. A range without positive span, such as 0..0 before
// any line is scanned, gets an axis one unit long, so neither the span nor the step is ever zero.
void ShowPaletteRange(KvC::TKvPaletteBar* bar, const TSPMData& channel, int32_t min, int32_t max) {
  KvC::TKvChartAxis* axis = bar->RightAxis();
  const double low = min * static_cast<double>(channel.ZScale), high = max * static_cast<double>(channel.ZScale);
  axis->SetMin(low);
  axis->SetMax(high > low ? high : low + 1);
  axis->SetFrequency(high > low ? (high - low) / 10 : 0.1);
  bar->Display();
}

}  // namespace

// ---------------------------------------------------------------- 2D view

TFView2D::TFView2D(platform::HWND owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("FView2D");
  setWindowTitle("2D view");
  IMSPM = new KvC::TKvMatrixImage(this);
  IMSPM->setObjectName("IMSPM");
  KvPaletteBar = new KvC::TKvPaletteBar(this);
  KvPaletteBar->setObjectName("KvPaletteBar");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(IMSPM, 1);
  layout->addWidget(KvPaletteBar);
  // Captures the view, not its values, so each paint uses the fields as they are then. Whoever
  // changes Line, Pattern, Min or Max must repaint the image to see the effect.
  IMSPM->OnGetValueColor = [this](KvC::TObject*, int x, int y, int value, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (!tomo::InScannedPart(Pattern, Line, x, y)) {
      r = g = b = 255;
      return;
    }
    // A flat range gets a span of 1 to avoid dividing by zero, which puts its value at level 0.
    // The difference is taken in double because two int32_t bounds can lie further apart than
    // int32_t holds. With 100..300, the value 150 gets level 0.25.
    const double span = Max == Min ? 1.0 : static_cast<double>(Max) - Min;
    LevelColorBytes((value - static_cast<double>(Min)) / span, r, g, b);
  };
  KvPaletteBar->OnGetBarColor = [](KvC::TObject*, double level, uint8_t& r, uint8_t& g, uint8_t& b) {
    LevelColorBytes(level, r, g, b);
  };
  SetUpAxes(IMSPM, KvPaletteBar);
  PMSelect = new QMenu(this);
  PMSelect->setObjectName("PMSelect");
  IMSPM->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(IMSPM, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PMSelect->popup(IMSPM->mapToGlobal(at)); });
  resize(420, 360);
}

// Layer and NumLayers must be set before this call, since the menu is built from them: channel
// names from the current layer, then one number per layer. SelectLayer does not rebuild the menu,
// so the names stay those of the layer current here.
void TFView2D::SetLayers(const TLayerArray* layers) {
  layers_ = layers;
  PMSelect->clear();
  if (layers_ && Layer >= 0 && Layer < static_cast<int>(layers_->size()) && (*layers_)[Layer]) {
    TAFMData& layer = *(*layers_)[Layer];
    for (int i = 0; i < layer.Count(); ++i) {
      const std::string name = layer.Channel(i)->Name;
      // The action keeps its own copy of the name, because it runs long after the loop's variable
      // is gone.
      PMSelect->addAction(QString::fromStdString(name), this, [this, name] { SelectChannel(name); });
    }
  }
  PMSelect->addSeparator();
  for (int i = 0; i < NumLayers; ++i) {
    const std::string caption = std::to_string(i);
    PMSelect->addAction(QString::fromStdString(caption), this, [this, caption] { SelectLayer(caption); });
  }
}

void TFView2D::Update() {
  if (!layers_ || Layer < 0 || Layer >= static_cast<int>(layers_->size()) || !(*layers_)[Layer]) return;
  // Shown becomes null when the layer lacks the channel. The last picture then stays, and
  // resizeEvent makes no adjustment.
  Shown = (*layers_)[Layer]->FindByName(ChannelName);
  if (!Shown) return;
  // The worker is filling the next line of some layer: only what it is done
  // with is read.
  const int lines = tomo::LinesPerLayer(Pattern, Shown->Width(), Shown->Height());
  int finishedFirst = 0, finishedLast = lines;
  if (progress_) progress_->Finished(Layer, lines, finishedFirst, finishedLast);
  // Must come before the image is displayed, as the colour callback scales by Min and Max. The
  // result can be ignored: with nothing scanned they are 0..0, which both the callback and
  // ShowPaletteRange handle.
  ScannedRange(*Shown, Pattern, Line, finishedFirst, finishedLast, Min, Max);
  TChannelLock lock(*Shown);
  ShowPaletteRange(KvPaletteBar, *Shown, Min, Max);
  // The axes in µm, as the multilayer viewer shows them.
  const double xSpan = Shown->Width() * static_cast<double>(Shown->XStep) * 0.001;
  const double ySpan = Shown->Height() * static_cast<double>(Shown->YStep) * 0.001;
  for (auto [axis, span] : {std::pair{IMSPM->BottomAxis(), xSpan}, std::pair{IMSPM->LeftAxis(), ySpan}}) {
    axis->SetMin(0);
    axis->SetMax(span > 0 ? span : 1);
    axis->Labels()->SetPrecision(span < 1 ? 1 : 0);
    axis->SetFrequency(span > 0 ? span / 10 : 0.1);
  }
  KvPaletteBar->Title()->SetText(Shown->ZUnit.empty() ? "Z" : "Z, " + Shown->ZUnit);
  ShowFinishedLines(IMSPM, *Shown, Pattern, finishedFirst, finishedLast);
  IMSPM->Display();
  setWindowTitle(QString::asprintf("2D view (%s, layer %d)", ChannelName.c_str(), Layer));
}

// A name the current layer lacks is refused before ChannelName changes, so the view keeps a
// channel it can show.
void TFView2D::SelectChannel(const std::string& name) {
  if (name == ChannelName || !layers_ || Layer < 0 || Layer >= static_cast<int>(layers_->size())) return;
  if (!(*layers_)[Layer] || !(*layers_)[Layer]->FindByName(name)) return;
  ChannelName = name;
  Update();
}

void TFView2D::SelectLayer(const std::string& caption) {
  int layer = 0;
  if (!platform::TryStrToInt(caption, layer)) return;
  if (layer == Layer || layer < 0 || layer >= NumLayers || !layers_ || layer >= static_cast<int>(layers_->size()))
    return;
  // The new layer must hold the channel now shown; otherwise the view stays on its old layer.
  if (!(*layers_)[layer] || !(*layers_)[layer]->FindByName(ChannelName)) return;
  Layer = layer;
  Update();
}

void TFView2D::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  KeepImageProportions(this, IMSPM, Shown, adjusting_);
}

void TFView2D::closeEvent(QCloseEvent* event) {
  // The message carries the view's address to tell the owner which view is closing. Clearing
  // owner_ afterwards keeps a second close from reporting again.
  if (owner_) platform::SendMessage(owner_, CloseMessage, reinterpret_cast<platform::WPARAM>(this), 0);
  owner_ = nullptr;
  event->accept();
}

// ---------------------------------------------------------------- profile

TFViewTomographyProfile::TFViewTomographyProfile(platform::HWND owner, QWidget* parent)
    : QWidget(parent), owner_(owner) {
  setObjectName("FViewTomographyProfile");
  setWindowTitle("View tomography profile");
  KvChart = new KvC::TKvChart(this);
  KvChart->setObjectName("KvChart");
  for (KvC::TKvChartAxis* axis : {KvChart->LeftAxis(), KvChart->BottomAxis()}) {
    axis->SetVisible(true);
    axis->SetAutoScale(true);
    axis->SetGridVisible(true);
    axis->GridPen()->SetColor(KvC::clGray);
    axis->GridPen()->SetStyle(KvC::psDot);
  }
  KvChart->Loaded();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(KvChart);
  PMSelect = new QMenu(this);
  PMSelect->setObjectName("PMSelect");
  KvChart->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(KvChart, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PMSelect->popup(KvChart->mapToGlobal(at)); });
  resize(480, 320);
}

// The channel names come from layer 0, whichever layer is current. ChannelName should be set
// before, as the title is made from it.
void TFViewTomographyProfile::SetLayers(const TLayerArray* layers) {
  layers_ = layers;
  PMSelect->clear();
  if (layers_ && !layers_->empty() && (*layers_)[0]) {
    TAFMData& layer = *(*layers_)[0];
    for (int i = 0; i < layer.Count(); ++i) {
      const std::string name = layer.Channel(i)->Name;
      PMSelect->addAction(QString::fromStdString(name), this, [this, name] { SelectChannel(name); });
    }
  }
  setWindowTitle(QString::fromStdString("View tomography profile - " + ChannelName));
}

// Layer 0 starts a new line and drops the old curves. Line and Layer are stored so that
// SelectChannel can draw the same state again for another channel.
void TFViewTomographyProfile::LineUpdate(int line, int layer) {
  Line = line;
  Layer = layer;
  KvC::TKvChartLineSeries* curves = KvChart->LineSeries();
  // One paint for the line, when the bracket closes: the curves and the
  // axes change many times below.
  KvChart->BeginUpdate();
  if (layer == 0) curves->Clear();
  static const KvC::TColor colors[] = {KvC::clRed, KvC::clBlue, KvC::clGreen, KvC::clMaroon, KvC::clNavy,
                                       KvC::clPurple, KvC::clTeal, KvC::clOlive};
  const int layerCount = layers_ ? static_cast<int>(layers_->size()) : 0;
  // Starts at the first layer without a curve, so skipped layers are caught up and a repeated
  // report adds nothing: with 3 curves and layer 4, curves 3 and 4 are added.
  for (int i = curves->Count(); i <= layer && i < layerCount; ++i) {
    TSPMData* channel = (*layers_)[i] ? (*layers_)[i]->FindByName(ChannelName) : nullptr;
    // A curve stays in its layer's place even when that layer lacks the
    // channel, so that the next update starts at the right layer.
    KvC::TKvLineSeries* curve = curves->Add();
    // The colours repeat after eight layers, so layers 0 and 8 are both red.
    curve->Pen()->SetColor(colors[i % 8]);
    if (!channel) continue;
    // The channel's own pattern decides the direction: a row runs along X with XStep between
    // points, a column along Y with YStep.
    const bool rows = channel->Pattern % 2 == 0;
    const int n = rows ? channel->Width() : channel->Height();
    const double step = rows ? channel->XStep : channel->YStep;
    const int lines = rows ? channel->Height() : channel->Width();
    // A line outside this channel leaves the curve empty but in its place.
    if (line < 0 || line >= lines) continue;
    TProfileData profile(n);
    profile.Fill(*channel, line);
    for (int p = 0; p < n; ++p) curve->AddXY(p * step, profile.Values[p] * static_cast<double>(channel->ZScale));
  }
  // The label step is a tenth of the span shown, so the axes are fitted to
  // the new curves first: a paint would fit them only after the step was
  // taken from the range of the paint before.
  KvChart->DoAutoScale();
  for (KvC::TKvChartAxis* axis : {KvChart->LeftAxis(), KvChart->BottomAxis()})
    axis->SetFrequency(axis->Max() > axis->Min() ? (axis->Max() - axis->Min()) / 10 : 1);
  KvChart->EndUpdate();
}

void TFViewTomographyProfile::SelectChannel(const std::string& name) {
  if (name == ChannelName || !layers_ || Layer < 0 || Layer >= static_cast<int>(layers_->size())) return;
  if (!(*layers_)[Layer] || !(*layers_)[Layer]->FindByName(name)) return;
  ChannelName = name;
  setWindowTitle(QString::fromStdString("View tomography profile - " + ChannelName));
  // The curves of the old channel go even when the update starts at a
  // later layer, which would otherwise only add to them.
  KvChart->LineSeries()->Clear();
  // With no curves left, this rebuilds those of layers 0 to Layer from the new channel.
  LineUpdate(Line, Layer);
}

void TFViewTomographyProfile::closeEvent(QCloseEvent* event) {
  if (owner_) platform::SendMessage(owner_, CloseMessage, reinterpret_cast<platform::WPARAM>(this), 0);
  owner_ = nullptr;
  event->accept();
}
