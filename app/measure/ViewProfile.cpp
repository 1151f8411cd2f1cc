/*
 * Draws one scan line of a channel with a second curve for comparison, scaled either by two
 * sliders or by the extremes of the data. FormCreate has to follow the constructor: it picks the
 * channels and creates the two profiles, and until then Draw returns at once. LineUpdate and
 * ChannelClick refill the profiles from the data set; they, the sliders and a resize all end in
 * Draw, which paints the image's background bitmap and then displays it. The partner of a channel
 * is the one whose index is 5 higher, and where there is none the line before takes its place.
 */
#include "app/measure/ViewProfile.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/ScanMath.h"
#include "app/measure/ViewAFMData.h"
#include "components/KvImage.h"
#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"

namespace {

std::string Fixed(double value, int decimals) {
  return platform::FloatToStrF(value, platform::FloatFormat::Fixed, 5, decimals);
}

// The range set here only holds until FormCreate replaces it with the one from the program
// options.
KvC::TKvTrackBar* MakeSlider(QWidget* parent, const char* name, const char* hint) {
  auto* bar = new KvC::TKvTrackBar(parent);
  bar->setObjectName(name);
  bar->setOrientation(Qt::Vertical);
  bar->setToolTip(hint);
  bar->setRange(0, 65535);
  bar->setPageStep(200);
  bar->setTickInterval(5000);
  return bar;
}

KvC::TKvRotateLabel* MakeZLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new KvC::TKvRotateLabel(caption, parent);
  label->setObjectName(name);
  label->SetEscapement(90);
  QFont font("Arial");
  font.setPixelSize(12);
  label->setFont(font);
  return label;
}

}  // namespace

// The child widgets belong to their Qt parents, so the raw pointers kept here need no delete. No
// channel is looked up yet; Owner and Data are only stored, and either may be null.
TFViewProfile::TFViewProfile(TFViewAFMData* owner, TAFMData* data) : Owner(owner), Data(data) {
  setObjectName("FViewProfile");
  // Closing the window deletes the object, which runs the destructor and so tells the owner.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedWidth(45);
  auto* left = new QHBoxLayout(Panel2);
  left->setContentsMargins(2, 2, 2, 2);
  TBMinValue = MakeSlider(Panel2, "TBMinValue", "Change of the minimal value of a range");
  TBMinValue->setTickPosition(QSlider::TicksBelow);
  // Slider positions run against their values: the highest position is the lowest value. With the
  // range 0 to 65535, position 65535 stands for 0 here, and position 0 of TBMaxValue stands for
  // 65535, so the full range is shown.
  TBMinValue->setValue(65535);
  auto* zLabels = new QVBoxLayout();
  LBZMax = MakeZLabel(Panel2, "LBZMax", "6553.5nm");
  LBZMin = MakeZLabel(Panel2, "LBZMin", "0000.0nm");
  zLabels->addWidget(LBZMax, 0, Qt::AlignTop);
  zLabels->addStretch();
  zLabels->addWidget(LBZMin, 0, Qt::AlignBottom);
  left->addWidget(TBMinValue);
  left->addLayout(zLabels);

  auto* middle = new QVBoxLayout();
  middle->setSpacing(0);
  IMProfile = new KvC::TKvImage(this);
  IMProfile->setObjectName("IMProfile");
  IMProfile->setMinimumSize(60, 60);
  // The picture also changes size when the read-outs beside it change
  // width, without the window being resized.
  IMProfile->installEventFilter(this);
  IMProfile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  Panel3->setFixedHeight(13);
  auto* bottom = new QHBoxLayout(Panel3);
  bottom->setContentsMargins(2, 0, 2, 0);
  // The ends of the length axis stay apart however narrow the window.
  bottom->setSpacing(8);
  auto* zero = new QLabel("0", Panel3);
  LBLength = new QLabel(Panel3);
  LBLength->setObjectName("LBLength");
  LBLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bottom->addWidget(zero);
  bottom->addWidget(LBLength, 1);
  middle->addWidget(IMProfile, 1);
  middle->addWidget(Panel3);

  // A child of the image rather than of the layout, so it floats over the curves; resizeEvent has
  // to place it by hand.
  PanelLegend = new QWidget(IMProfile);
  PanelLegend->setObjectName("PanelLegend");
  PanelLegend->setStyleSheet("background: white;");
  auto* legend = new QVBoxLayout(PanelLegend);
  legend->setContentsMargins(4, 4, 4, 4);
  auto legendRow = [&](const char* name, const char* caption, const char* colour) {
    auto* row = new QHBoxLayout();
    auto* square = new QLabel(PanelLegend);
    square->setFixedSize(10, 10);
    square->setStyleSheet(QString("background: %1;").arg(colour));
    auto* label = new QLabel(caption, PanelLegend);
    label->setObjectName(name);
    row->addWidget(square);
    row->addWidget(label);
    legend->addLayout(row);
    return label;
  };
  LBLegendRed = legendRow("LBLegendRed", "Current profile", "red");
  LBLegendBlue = legendRow("LBLegendBlue", "Previous profile", "blue");
  PanelLegend->hide();

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedWidth(186);
  auto* right = new QHBoxLayout(Panel1);
  right->setContentsMargins(2, 2, 2, 2);
  TBMaxValue = MakeSlider(Panel1, "TBMaxValue", "Change of the maximal value of a range");
  TBMaxValue->setTickPosition(QSlider::TicksAbove);
  TBMaxValue->setValue(0);
  auto* groups = new QVBoxLayout();
  auto* show = new QGroupBox(" Show ", Panel1);
  auto* showLayout = new QVBoxLayout(show);
  CBAutoSize = new QCheckBox("&Autosize profile", show);
  CBAutoSize->setObjectName("CBAutoSize");
  CBPrevLine = new QCheckBox("Previous profile", show);
  CBPrevLine->setObjectName("CBPrevLine");
  CBPrevLine->setChecked(true);
  CBLegend = new QCheckBox("&Legend", show);
  CBLegend->setObjectName("CBLegend");
  for (QCheckBox* box : {CBAutoSize, CBPrevLine, CBLegend}) showLayout->addWidget(box);
  auto* info = new QGroupBox(" Info ", Panel1);
  auto* infoLayout = new QGridLayout(info);
  Label3 = new QLabel(info);
  Label3->setObjectName("Label3");
  Label4 = new QLabel(info);
  Label4->setObjectName("Label4");
  infoLayout->addWidget(new QLabel("Max value:", info), 0, 0);
  infoLayout->addWidget(Label3, 0, 1);
  infoLayout->addWidget(new QLabel("Min value:", info), 1, 0);
  infoLayout->addWidget(Label4, 1, 1);
  groups->addWidget(show);
  groups->addWidget(info);
  groups->addStretch();
  right->addWidget(TBMaxValue);
  right->addLayout(groups, 1);

  root->addWidget(Panel2);
  root->addLayout(middle, 1);
  root->addWidget(Panel1);

  PMModeView = new QMenu(this);
  PMModeView->setObjectName("PMModeView");

  // The track bars fire on every change of position, from code too, as
  // the handlers expect; the check boxes only on a click.
  TBMinValue->OnChange = [this](KvC::TObject*) { TBMinValueChange(); };
  TBMaxValue->OnChange = [this](KvC::TObject*) { TBMaxValueChange(); };
  connect(CBAutoSize, &QCheckBox::clicked, this, [this] { CBAutoSizeClick(); });
  connect(CBPrevLine, &QCheckBox::clicked, this, [this] { Draw(); });
  connect(CBLegend, &QCheckBox::clicked, this, [this] { PanelLegend->setVisible(CBLegend->isChecked()); });
}

// The owner keeps a list of its profile windows and learns here that this one is going. Owner is
// called through, so it must be either alive or null at this point.
TFViewProfile::~TFViewProfile() {
  if (Owner) Owner->ProfileDestroyed(this);
}

// Works with no data and with no topography channel too: the pointers stay null, the profiles get
// whatever Count allows, and Draw then does nothing.
void TFViewProfile::FormCreate() {
  if (Owner) TwoPass = Owner->TwoPass;
  Channel = Data ? Data->FindByName("Topography") : nullptr;
  Second = Channel ? Data->FindByIndex(Channel->Index + 5) : nullptr;
  // Only the base channels, 0 to 4, are offered; those from 5 up appear as the second curve of
  // their partner. Indexes the data set lacks are skipped.
  for (int index = 0; index <= 4; ++index) {
    TSPMData* channel = Data ? Data->FindByIndex(index) : nullptr;
    if (!channel) continue;
    const std::string name = channel->Name;
    QAction* item = PMModeView->addAction(QString::fromStdString(name));
    // The name is captured, not the channel pointer, so the channel is looked up afresh at the
    // click and may have left the data set by then.
    connect(item, &QAction::triggered, this, [this, name] { ChannelClick(name); });
  }
  setWindowTitle(QString::fromStdString("View Profile - " + (Channel ? Channel->Name : std::string())));
  // The number of points along a scan line: an even pattern takes the width, an odd one the
  // height. A set 256 wide and 128 high gives 256 points for pattern 0 and 128 for pattern 1.
  Count = Data ? (Data->Pattern % 2 == 0 ? Data->Width : Data->Height) : 0;
  Current = std::make_unique<TProfileData>(Count);
  Previous = std::make_unique<TProfileData>(Count);
  if (Channel) Current->Fill(*Channel, 0);
  if (Second) Previous->Fill(*Second, 0);
  if (Channel) LBLength->setText(QString::fromStdString(Fixed(Count * static_cast<double>(Channel->XStep), 1) + "nm"));
  const scanmath::TRange range = scanmath::ProfileSliderRange(ProgramOptions ? ProgramOptions->AutoTiltProfile : 0);
  for (KvC::TKvTrackBar* bar : {TBMinValue, TBMaxValue}) {
    // Signals are held back while the sliders move to their new range. In between, the positions
    // may be in the wrong order, and the handlers would push them about.
    const QSignalBlocker block(bar);
    bar->setRange(range.Min, range.Max);
  }
  {
    const QSignalBlocker block(TBMinValue);
    TBMinValue->setValue(range.Max);
  }
  {
    const QSignalBlocker block(TBMaxValue);
    TBMaxValue->setValue(range.Min);
  }
  TBMinValueChange();
  TBMaxValueChange();
  SetCaptions(TwoPass);
}

void TFViewProfile::FitToOwnerWidth() {
  if (!Owner) return;
  // Frame against frame, never narrower than what the controls and the ends
  // of the length axis need.
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  const QWidget* ownerWindow = qobject_cast<QMdiSubWindow*>(Owner->parentWidget()) ? Owner->parentWidget() : Owner;
  QWidget* window = frame ? static_cast<QWidget*>(frame) : this;
  window->resize(std::max(ownerWindow->width(), window->minimumSizeHint().width()), window->sizeHint().height());
}

// Names the second curve by what it holds. twoPassRow outranks the backward captions; callers
// after the start pass it only for channel 0 of a two-pass scan.
void TFViewProfile::SetCaptions(bool twoPassRow) {
  const char* prev = "Previous profile";
  const char* red = "Current profile";
  const char* blue = "Previous profile";
  bool hasSecond = false;
  for (int i = 0; Data && i < Data->Count(); ++i)
    if (Data->Channel(i)->Index >= 5) hasSecond = true;
  if (twoPassRow) {
    prev = "LIFT profile";
    red = "Original profile";
    blue = "LIFT profile";
  } else if (hasSecond) {
    prev = "Backward profile";
    red = "Forward profile";
    blue = "Backward profile";
  }
  CBPrevLine->setText(prev);
  LBLegendRed->setText(red);
  LBLegendBlue->setText(blue);
}

// The line number is stored even without a channel, since ChannelClick later fills from it.
void TFViewProfile::LineUpdate(int32_t line) {
  Line = line;
  if (!Channel) return;
  if (Second)
    Previous->Fill(*Second, line);
  else
    Previous->Assign(*Current);
  Current->Fill(*Channel, line);
  Draw();
}

// Looks the second channel up again so that no pointer to a removed one is kept; it must run
// before such a channel is freed. The curves stay as they are until the next line or channel
// choice.
void TFViewProfile::ChannelsChanged() {
  Second = Channel && Data ? Data->FindByIndex(Channel->Index + 5) : nullptr;
  SetCaptions(TwoPass && Channel && Channel->Index == 0);
}

// An unknown name, or that of the channel on show, changes nothing. Otherwise both profiles are
// refilled for the last line received, so the picture switches without waiting for the scan.
void TFViewProfile::ChannelClick(const std::string& name) {
  if (Channel && Channel->Name == name) return;
  TSPMData* channel = Data ? Data->FindByName(name) : nullptr;
  if (!channel) return;
  SetCaptions(TwoPass && channel->Index == 0);
  Channel = channel;
  Second = Data->FindByIndex(channel->Index + 5);
  setWindowTitle(QString::fromStdString("View Profile - " + name));
  Current->Fill(*Channel, Line);
  if (Second)
    Previous->Fill(*Second, Line);
  else if (Line <= 0)
    Previous->Assign(*Current);
  else
    Previous->Fill(*Channel, Line - 1);
  // The new channel may have another unit and scale, so both labels are written anew; each call
  // also redraws.
  TBMinValueChange();
  TBMaxValueChange();
}

// Stays 1 in static mode, for channels other than 1 and 2, and when the calibration or a slider
// span is missing. Otherwise it stretches the slider span over the ADC range: a span of 1000 and a
// range of 500 give 0.5, so slider value 400 means code 200.
double TFViewProfile::SliderScale() const {
  const TModeAFM mode = FMain ? FMain->Mode() : mdStatic;
  if (mode == mdStatic || !Channel || !FCalibrate) return 1;
  const double span = TBMaxValue->maximum() - TBMaxValue->minimum();
  if (span == 0) return 1;
  if (Channel->Index == 1) return FCalibrate->ADCOutAmplitudeRange() / span;
  if (Channel->Index == 2) return FCalibrate->ADCPhaseRange() / span;
  return 1;
}

// Serves both ends of the range despite its name, and drops the fraction: 0.5 times 401 gives 200.
int TFViewProfile::RescaledLow(int value) const { return platform::TruncToInt(SliderScale() * value); }

// Keeps TBMinValue at a greater position than TBMaxValue, so the range never turns over. With
// TBMaxValue at 100, moving this slider to 80 puts it at 101.
void TFViewProfile::TBMinValueChange() {
  if (TBMaxValue->value() >= TBMinValue->value()) {
    // The move runs this handler again.
    TBMinValue->setValue(TBMaxValue->value() + 1);
    return;
  }
  const int lo = RescaledLow(SliderValue(TBMinValue->minimum(), TBMinValue->maximum(), TBMinValue->value()));
  const std::string unit = Channel ? Channel->ZUnit : std::string();
  LBZMin->setText(QString::fromStdString(Fixed(lo * (Current ? Current->ZScale : 0), 0) + unit));
  // Draw comes after the label is set, because with autosize on it overwrites the text with the
  // extremes of the data.
  Draw();
}

void TFViewProfile::TBMaxValueChange() {
  if (TBMaxValue->value() >= TBMinValue->value()) {
    // The slider being moved gives way, not the other one: with TBMinValue at 200, a move to 300
    // ends at 199.
    TBMaxValue->setValue(TBMinValue->value() - 1);
    return;
  }
  const int hi = RescaledLow(SliderValue(TBMaxValue->minimum(), TBMaxValue->maximum(), TBMaxValue->value()));
  const std::string unit = Channel ? Channel->ZUnit : std::string();
  LBZMax->setText(QString::fromStdString(Fixed(hi * (Current ? Current->ZScale : 0), 0) + unit));
  Draw();
}

// Switching autosize off has to bring the slider values back to the labels. When it is switched
// on, the Draw inside each handler replaces them with the data's extremes.
void TFViewProfile::CBAutoSizeClick() {
  TBMinValueChange();
  TBMaxValueChange();
}

void TFViewProfile::Draw() {
  if (!Current || !Previous || !Channel) return;
  KvC::TBitmap* bitmap = IMProfile->Background();
  // The bitmap is resized only when needed; the flag is remembered because a picture of a new size
  // must be displayed even if no curve can be drawn.
  const bool resized =
      ResizePending || bitmap->Width() != IMProfile->width() || bitmap->Height() != IMProfile->height();
  if (resized) {
    bitmap->SetSize(IMProfile->width(), IMProfile->height());
    ResizePending = false;
  }
  const int w = bitmap->Width();
  const int h = bitmap->Height();
  // The curves keep 2 pixels free on each side, so a smaller picture has no room for them.
  if (w <= 4 || h <= 4) return;
  KvC::TCanvas* canvas = bitmap->Canvas();
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->Pen()->SetWidth(2);
  canvas->Brush()->SetColor(KvC::clBtnFace);
  canvas->Rectangle(1, 1, w, h);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(KvC::clGray);
  canvas->Pen()->SetStyle(KvC::psDot);
  // Grid lines about 25 pixels apart down and 50 across: a height of 200 gives 8 rows, with lines
  // at 25, 50 and on to 175. In a small picture the counts are 0 or 1 and the loops, starting at
  // 1, never divide by zero.
  const int a = h / 25;
  const int b = w / 50;
  for (int i = 1; i < a; ++i) {
    const int y = i * h / a;
    canvas->MoveTo(2, y);
    canvas->LineTo(w - 2, y);
  }
  for (int j = 1; j < b; ++j) {
    const int x = j * w / b;
    canvas->MoveTo(x, 2);
    canvas->LineTo(x, h - 2);
  }
  canvas->Pen()->SetStyle(KvC::psSolid);

  double lo = 0;
  double span = 0;
  const std::string unit = Channel->ZUnit;
  if (CBAutoSize->isChecked()) {
    int32_t low = Current->Min;
    int32_t high = Current->Max;
    // The second curve widens the range only while it is shown.
    if (CBPrevLine->isChecked()) {
      low = std::min(low, Previous->Min);
      high = std::max(high, Previous->Max);
    }
    lo = low;
    // Taken as double because the difference of two 32-bit values may not fit in 32 bits.
    span = static_cast<double>(high) - low;
    LBZMax->setText(QString::fromStdString(Fixed(high * Current->ZScale, 0) + unit));
    LBZMin->setText(QString::fromStdString(Fixed(low * Current->ZScale, 0) + unit));
    // A flat line runs across the middle, its value on both labels: drawn
    // nowhere it would read as no signal at all.
    if (span == 0) {
      // Changed after the labels are written, so they keep the true value. For a flat 500 the
      // range becomes 499 to 501; at height 204 the line lies at 202 - 100 = 102, the middle.
      lo -= 1;
      span = 2;
    }
  } else {
    // The range the labels show: the sliders of an amplitude or phase
    // channel span its ADC range, not the slider's.
    const double scale = SliderScale();
    lo = scale * SliderValue(TBMinValue->minimum(), TBMinValue->maximum(), TBMinValue->value());
    // The difference of positions equals the difference of values: positions 60000 and 10000 in 0
    // to 65535 stand for 5535 and 55535, and both give 50000.
    span = scale * (TBMinValue->value() - TBMaxValue->value());
  }
  const int n = std::max(Current->Count, Previous->Count);
  // Both are divisors below. n is 0 when neither profile has points.
  if (span != 0 && n != 0) {
    const double xStep = (w - 4.0) / n;
    const double yStep = (h - 4.0) / span;
    const double base = h - 2;
    // Maps the low value to 2 pixels above the bottom and the high value to 2 below the top.
    // Values are not clamped, so those outside the range get points beyond these limits. With w
    // 504 and 250 points the step is 2, and x runs from 2 to 500.
    auto polyline = [&](const TProfileData& profile, KvC::TColor colour) {
      std::vector<KvC::TPoint> points;
      points.reserve(static_cast<std::size_t>(profile.Count));
      for (int k = 0; k < profile.Count; ++k)
        points.emplace_back(platform::TruncToInt(k * xStep + 2),
                            platform::TruncToInt(base - (profile.Values[static_cast<std::size_t>(k)] - lo) * yStep));
      canvas->Pen()->SetColor(colour);
      canvas->Polyline(points);
    };
    // Blue goes first so that the current line lies on top where they cross.
    if (CBPrevLine->isChecked() && Previous->Count > 0) polyline(*Previous, KvC::clBlue);
    polyline(*Current, KvC::clRed);
    IMProfile->Display();
    // The read-outs cover the current line only, even when autosize takes the second curve into
    // its range.
    Label3->setText(QString::fromStdString(Fixed(Current->Max * Current->ZScale, 1)));
    Label4->setText(QString::fromStdString(Fixed(Current->Min * Current->ZScale, 1)));
  } else if (resized) {
    // A flat line leaves the picture as it was, but a picture of the old
    // size would leave the rest of the image unpainted: the empty frame is
    // shown instead.
    IMProfile->Display();
  }
}

void TFViewProfile::Save() {
  if (Owner) Owner->Save();
}

void TFViewProfile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ResizePending = true;
  PanelLegend->adjustSize();
  // Keeps the legend 4 pixels from the top right corner: an image 400 wide and a legend 120 wide
  // give x 276. In an image too narrow for it, the legend starts at 0.
  PanelLegend->move(std::max(0, IMProfile->width() - PanelLegend->width() - 4), 4);
  Draw();
}

bool TFViewProfile::eventFilter(QObject* watched, QEvent* event) {
  if (watched == IMProfile && event->type() == QEvent::Resize) {
    ResizePending = true;
    Draw();
  }
  // The event is passed on, so the image still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

// popup returns at once; the choice arrives later through the triggered signal connected in
// FormCreate.
void TFViewProfile::contextMenuEvent(QContextMenuEvent* event) { PMModeView->popup(event->globalPos()); }
