/*
 * Runs a scan and shows its picture growing line by line, or shows an existing data set without a
 * scan. For a scan, the setup is collected and checked first; then StartScan builds the matrices
 * and starts a worker thread, and each posted line number reaches LineDone, which corrects that
 * line's values, draws it and passes it on to the profiles and copies. When the worker ends,
 * ScanTerminated settles the value ranges and may hand the result to the container. Copies and
 * profiles borrow the matrices of the window they were opened from, so FormDestroy ends the
 * worker, then the borrowers, then the data. Because the worker fills the matrices meanwhile, the
 * drawing and correcting steps hold a channel's TChannelLock while they touch its values.
 */
#include "app/measure/ViewAFMData.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/control/Movement.h"
#include "app/control/ScanProperties.h"
#include "app/control/ScanSnapshot.h"
#include "app/main/Channels.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/data/SpmFiles.h"
#include "app/measure/ScanMath.h"
#include "app/measure/ScanMatrixThread.h"
#include "app/measure/SaveReport.h"
#include "app/measure/SpmSaveDialog.h"
#include "platform/Thread.h"
#include "app/measure/ScanAxes.h"
#include "app/measure/ViewProfile.h"
#include "components/KvEdit.h"
#include "components/KvImage.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"

namespace {

// The library writes sample codes of 0 to 65535 only.
constexpr int32_t kUnwritten = -1;
constexpr const char* kNoBackwardPass =
    "The controller measured no backward pass, so the backward channels were not kept.";

// The picture of a scan: a finished line repaints only its own pixels, so
// the window paint copies just the exposed part of the background instead
// of composing the whole picture again.
class TScanImage : public KvC::TKvImage {
 public:
  using KvC::TKvImage::TKvImage;

 protected:
  // The exposed part is filled with white first, so a widget area without image below it, or a
  // background that is still null, shows white instead of old pixels.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QImage& image = Background()->Image();
    painter.fillRect(event->rect(), Qt::white);
    if (!image.isNull()) painter.drawImage(event->rect().topLeft(), image, event->rect());
  }
};

// The incoming colour has red in its lowest byte, while QRgb keeps red above green and blue, so
// the bytes are taken apart and put together anew: 0xFF8000 gives red 0, green 128 and blue 255.
QRgb ToRgb(uint32_t colour) {
  return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
              static_cast<int>((colour >> 16) & 0xFF));
}

// Turns a level between 0 (lowest) and 1 (highest) into a colour of the palette in the program
// options. Without options every level comes out black.
QRgb LevelRgb(double fraction) {
  return ToRgb(ProgramOptions ? ProgramOptions->LevelColor(fraction) : 0);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Gathers the setup from the scan snapshot, the properties window, the indicator and the
// calibration. Each of these windows may be absent, and its fields then keep the values a new
// TScanSetup has. A ConvertError raised here passes to the caller; the Start handler in
// InstallTaskViewer catches it.
TScanSetup TakeScanSetup() {
  TScanSetup setup;
  const TScanSnapshot snapshot = TakeScanSnapshot();
  setup.NumPointX = snapshot.NumPointX;
  setup.NumPointY = snapshot.NumPointY;
  setup.Area = {snapshot.Area.Left, snapshot.Area.Top, snapshot.Area.Right, snapshot.Area.Bottom};
  setup.Pattern = snapshot.Pattern;
  setup.PointDelay = snapshot.PointDelay;
  setup.RunInCount = snapshot.RunInCount;
  setup.Mode = FMain ? FMain->Mode() : mdStatic;
  CheckChannelCalibration();
  const double zPerCode = FCalibrate ? FCalibrate->ZPerCode() : 0;
  if (FScanProperties) {
    setup.TwoPass = FScanProperties->IsTwoPass();
    setup.LiftStart = FScanProperties->LiftStart();
    setup.LiftEnd = FScanProperties->LiftEnd();
    setup.CollectBackward = FScanProperties->CollectBackwardData();
    setup.UseRspControl = FScanProperties->CBUseRspControl->isChecked();
    const int32_t rsp1 = platform::StrToInt(FScanProperties->EDRsp1->text().toStdString());
    const int32_t rsp2 = platform::StrToInt(FScanProperties->EDRsp2->text().toStdString());
    // The reference of the mode scanned in, counted from the bottom of that
    // mode's set-point range.
    const double ref = FIndicator ? FIndicator->RefValue(setup.Mode) : 0xFFFF;
    // The same lower end of the range serves as the base of both load levels below and as the
    // limit CheckScanSetup tests them against, so the two agree.
    const TSetPointRange range = SetPointRange(setup.Mode);
    setup.SetPointMin = range.Min;
    setup.SetPointMax = range.Max;
    setup.LoadStart = scanmath::LoadLevel(rsp1, ref, range.Min);
    setup.LoadEnd = scanmath::LoadLevel(rsp2, ref, range.Min);
  }
  // A scale of 0 means there is no calibration to divide by, and the lift codes are then left as
  // they were.
  if (zPerCode != 0) {
    // The nearest codes, below the surface as above it: 500 nm of 2500/65535
    // nm per code come out a hair short of 13107.
    setup.LiftStartCode = platform::RoundToInt(setup.LiftStart / zPerCode);
    setup.LiftEndCode = platform::RoundToInt(setup.LiftEnd / zPerCode);
  }
  return setup;
}

// Returns the text to show the operator, or an empty text when the setup can run. It changes
// nothing, so Restart can ask before it gives up the old result.
std::string CheckScanSetup(const TScanSetup& setup) {
  // A line or a column needs at least two points, and 65535 is the largest count accepted in
  // either direction.
  if (setup.NumPointX < 2 || setup.NumPointX > 65535 || setup.NumPointY < 2 || setup.NumPointY > 65535)
    return "Invalid parameters";
  if (setup.RunInCount < 0 || setup.Pattern < 0 || setup.Pattern > 7) return "Invalid parameters";
  // The library refuses a line longer than the controller's memory holds;
  // said here, before a window and a task exist for a scan that cannot run.
  const int32_t linePoints = setup.Pattern % 2 == 0 ? setup.NumPointX : setup.NumPointY;
  // The limit depends on the mode. Even patterns run their lines along X and odd ones along Y, so
  // 512 by 256 points means lines of 512 points for pattern 2 but 256 for pattern 3.
  const int32_t most = kelvo::MaxLinePoints(setup.Mode);
  if (linePoints > most)
    return "A line of " + std::to_string(linePoints) + " points does not fit the controller's memory (at most " +
           std::to_string(most) + " in this mode)";
  // Every line's set point lies between the two ends of the ramp: held at
  // the range's end instead, the ramp would give every line another load
  // than its Rsp asks for.
  if (setup.UseRspControl) {
    // Both ends of the range are still allowed. Testing the first and last level is enough, as the
    // levels of the lines between them lie on the ramp from one to the other.
    auto outside = [&](int32_t level) { return level < setup.SetPointMin || level > setup.SetPointMax; };
    if (outside(setup.LoadStart) || outside(setup.LoadEnd))
      return "The load control would set " + std::to_string(setup.LoadStart) + " at the start and " +
             std::to_string(setup.LoadEnd) + " at the end, outside this mode's set-point range of " +
             std::to_string(setup.SetPointMin) + " to " + std::to_string(setup.SetPointMax) +
             ". Press \"Reset Rsp to 100%\" in this mode, or choose a Start and End inside the range.";
  }
  return {};
}

std::string ScanStartProblem(const TScanSetup& setup) {
  // A library that could not create the scanning object has said so at the
  // start-up; without it no scan runs.
  if (!HwScanning) return NoDeviceObjectText("Scanning");
  return CheckScanSetup(setup);
}

// Null data makes this a scan window, which creates its own matrices in StartScan. Given data is
// borrowed when the owner is another viewer and taken over otherwise, so a caller that is no
// viewer must not free it. The owner is just remembered here, not made the Qt parent. FormCreate
// has to follow before the window shows anything.
TFViewAFMData::TFViewAFMData(QWidget* owner, TAFMData* data) : owner_(owner) {
  setObjectName("FViewAFMData");
  setWindowTitle("View AFM Data");
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  NewScan = data == nullptr;
  Data = data;
  if (data && !qobject_cast<TFViewAFMData*>(owner)) ownedData_.reset(data);
  // Status stays as declared when there is no connection object, which is why LineDone tests it
  // before reading.
  if (HwConnect) {
    uint16_t size = 0;
    Status = HwConnect->GetStatus(&size);
  }

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->setSpacing(0);
  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName("ScrollBox");
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setBackgroundRole(QPalette::Window);
  IMSPM = new TScanImage();
  IMSPM->setObjectName("IMSPM");
  ScrollBox->setWidget(IMSPM);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedWidth(113);
  auto* panel = new QVBoxLayout(Panel1);
  panel->setContentsMargins(4, 4, 4, 4);
  // Adds a caption and its value label as a pair that is shown or hidden together. A hidden value
  // still gets its text from LineDone, as the line time and the number of reads do.
  auto pair = [&](const char* caption, const char* name, bool visible) {
    auto* label = new QLabel(caption, Panel1);
    auto* value = new QLabel(Panel1);
    value->setObjectName(name);
    panel->addWidget(label);
    panel->addWidget(value);
    label->setVisible(visible);
    value->setVisible(visible);
    return value;
  };
  LLine = pair("Line:", "LLine", true);
  LBDelay = pair("Delay:", "LBDelay", true);
  LBElapsedTime = pair("Elapsed time:", "LBElapsedTime", true);
  LBTotalTime = pair("Total time:", "LBTotalTime", true);
  LBLineTime = pair("Time per line:", "LBLineTime", false);
  LBNumReads = pair("Number reads:", "LBNumReads", false);
  SBBackgroundImage = new QPushButton(Panel1);
  SBBackgroundImage->setObjectName("SBBackgroundImage");
  SBBackgroundImage->setFixedSize(41, 41);
  SBBackgroundImage->setFlat(true);
  SBBackgroundImage->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  SBBackgroundImage->setToolTip("Send current image to area control panel");
  panel->addWidget(SBBackgroundImage);
  panel->addStretch();
  top->addWidget(ScrollBox, 1);
  top->addWidget(Panel1);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  root->addLayout(top, 1);
  root->addWidget(StatusBar);

  PMSelect = new QMenu(this);
  PMSelect->setObjectName("PMSelect");
  MIRefresh = PMSelect->addAction("Refresh");
  MIRefresh->setObjectName("MIRefresh");
  PMSelect->addSeparator();
  MINewWindow = PMSelect->addAction("New window");
  MINewWindow->setObjectName("MINewWindow");
  MINewProfile = PMSelect->addAction("New profile");
  MINewProfile->setObjectName("MINewProfile");
  // With this separator the menu has five fixed entries, separators included. ChannelItems deletes
  // everything from position 5 on, so an entry added or removed here needs the same change there.
  MISeparator2 = PMSelect->addSeparator();
  connect(MIRefresh, &QAction::triggered, this, [this] { MIRefreshClick(); });
  connect(MINewWindow, &QAction::triggered, this, [this] { MINewWindowClick(); });
  connect(MINewProfile, &QAction::triggered, this, [this] { MINewProfileClick(); });
  connect(SBBackgroundImage, &QPushButton::clicked, this, [this] { SBBackgroundImageClick(); });
}

// Passing true also signs the window off at the main window; Restart passes false because the
// window lives on.
TFViewAFMData::~TFViewAFMData() { FormDestroy(true); }

// Gives the viewer this one is a copy of. It is null for a scan window, whose owner is the main
// window, and for a copy whose owner has cut the tie in FormDestroy.
TFViewAFMData* TFViewAFMData::OwnerViewer() const { return qobject_cast<TFViewAFMData*>(owner_); }

// A scan window needs a setup and reports false when the scan didn't start. A window on existing
// data ignores the setup and always succeeds.
bool TFViewAFMData::FormCreate(const TScanSetup* setup) {
  if (NewScan) return setup && StartScan(*setup);
  ShowData();
  return true;
}

// Prepares a window without a scan of its own. Topography is preferred and the first channel is
// the fallback; the scan read-outs and the commands for further windows are hidden.
void TFViewAFMData::ShowData() {
  Shown = Data ? Data->FindByName("Topography") : nullptr;
  if (!Shown && Data) Shown = Data->Channel(0);
  MINewWindow->setVisible(false);
  MINewProfile->setVisible(false);
  MISeparator2->setVisible(false);
  Panel1->hide();
  StatusBar->hide();
  // A copy may be opened in the middle of a scan, so it takes over how far its owner has come;
  // otherwise Refresh would read the wrong part of the matrix.
  if (TFViewAFMData* owner = OwnerViewer()) {
    Pattern = owner->Pattern;
    Line = owner->Line;
    TwoPass = owner->TwoPass;
    LiftStartCode = owner->LiftStartCode;
    LiftEndCode = owner->LiftEndCode;
  } else {
    // Stored data counts as a finished scan by rows, up to the last row: with a height of 256,
    // Line becomes 255.
    Pattern = 0;
    Line = Data ? Data->Height - 1 : 0;
  }
  // CommonSteps has to come first because it creates Picture, without which Refresh and RedrawAll
  // return at once. Refresh then measures the range that RedrawAll needs for the Z axis.
  CommonSteps();
  Refresh(false);
  RedrawAll();
}

// Returns false after showing the problem, with the window's state untouched. Otherwise everything
// is put in place before the worker is released at the end: matrices, picture, message handle,
// first profile and the library's settings. A window that has already scanned must go through
// Restart, since the old matrices are freed here.
bool TFViewAFMData::StartScan(const TScanSetup& setup) {
  const std::string problem = ScanStartProblem(setup);
  if (!problem.empty()) {
    platform::MessageBox(nullptr, problem, "Error", platform::BoxIcon::Error);
    return false;
  }
  LinesReceived = 0;
  Line = 0;
  LastLineTicks = 0;
  // The read-outs of an earlier run in this window are not this run's.
  for (QLabel* label : {LLine, LBDelay, LBElapsedTime, LBTotalTime, LBLineTime, LBNumReads}) label->clear();
  backwardUnconfirmed_ = false;
  MINewProfile->setEnabled(true);
  TwoPass = setup.TwoPass;
  LiftStartCode = setup.LiftStartCode;
  LiftEndCode = setup.LiftEndCode;
  ownedData_ = std::make_unique<TAFMData>(setup.NumPointX, setup.NumPointY);
  Data = ownedData_.get();
  Mode = setup.Mode;
  Pattern = setup.Pattern;
  Data->Pattern = Pattern;
  const int count = ChannelCount(Mode);
  // Channels of the first pass get the indexes 0 up to count - 1, and the second set below is
  // shifted by 5, so channel 1 pairs with channel 6. Elsewhere an index of 5 or more is the test
  // for the second set.
  for (int i = 0; i < count; ++i) Data->NewChannel(i, ChannelName(Mode, i));
  if (setup.TwoPass || setup.CollectBackward) {
    char suffix[64];
    // The name carries the whole parts of the two lifts: 500.7 and 300.2 give "(L500-300)".
    std::snprintf(suffix, sizeof suffix, "(L%d-%d)", platform::TruncToInt(setup.LiftStart),
                  platform::TruncToInt(setup.LiftEnd));
    for (int i = 0; i < count; ++i) {
      TSPMData* second =
          Data->NewChannel(i + 5, ChannelName(Mode, i) + (setup.TwoPass ? std::string(suffix) : std::string("(bw)")));
      if (setup.TwoPass) continue;
      // The backward matrix is filled with a mark that no sample code can equal. If it is still
      // there when the first line arrives, CheckBackwardFilled knows that no backward pass was
      // measured.
      TChannelLock lock(*second);
      if (second->Values()) std::fill(second->Values(), second->Values() + second->PointCount(), kUnwritten);
    }
    backwardUnconfirmed_ = !setup.TwoPass;
  }
  Shown = Data->Channel(0);
  // Tilt removal overwrites the values in Data, so a second set with the same indexes and names is
  // created to hold each line as it was before that step. LineDone pairs the two sets by name.
  if (ProgramOptions && ProgramOptions->AutoTiltProfile != 0 && ProgramOptions->SaveOriginalData) {
    RawData = std::make_unique<TAFMData>(setup.NumPointX, setup.NumPointY);
    RawData->Pattern = Pattern;
    for (int i = 0; i < Data->Count(); ++i)
      RawData->NewChannel(Data->Channel(i)->Index, Data->Channel(i)->Name);
  }
  Area = setup.Area;
  StartTime = std::chrono::steady_clock::now();
  CommonSteps();
  // A fresh handle per run: whatever the last run left queued goes with the old one.
  handle_ = std::make_unique<platform::qt::WindowHandle>(this);
  ++run_;
  if (FMain && FMain->MdiArea()) {
    TFViewProfile* profile = MINewProfileClick();
    (void)profile;
  }

  // The library gets its settings before the worker is released, as the worker may begin to scan
  // right after Resume. The lift codes are handed over just for a two-pass scan.
  if (HwScanning) {
    HwScanning->SetTwoPass(TwoPass);
    if (TwoPass) {
      HwScanning->SetLiftStart(LiftStartCode);
      HwScanning->SetLiftEnd(LiftEndCode);
    }
    HwScanning->SetLoadControl(setup.UseRspControl, setup.LoadStart, setup.LoadEnd);
  }

  // The worker stays suspended until Resume, so its fields can be filled without a lock. Data is
  // lent to it, and WaitForWorker must therefore run before the matrices are freed.
  thread_ = new TScanMatrixThread();
  thread_->Window = handle_->Handle();
  thread_->Data = Data;
  thread_->Area = Area;
  thread_->Status = Status;
  thread_->Pattern = Pattern;
  thread_->Mode = Mode;
  thread_->CollectBackward = setup.CollectBackward;
  thread_->RunInCount = setup.RunInCount;
  thread_->PointDelay = setup.PointDelay;
  if (FMovement) thread_->Correction = TakeScanSnapshot().Correction;
  // The run state is kept apart from the thread because ScanTerminated still reads it after
  // letting go of the thread pointer.
  RunState = thread_->State();
  thread_->SetOnTerminate([this](platform::Thread*) { ScanTerminated(); });
  // Kept to be compared at the end: a different count then means that the link was lost during
  // this run.
  linkLossesAtStart_ = FMain ? FMain->LinkLosses() : 0;
  // Lets the main window end this worker and wait for it. It is registered before Resume, so there
  // is no moment in which the worker runs without it.
  if (FMain) FMain->AddViewerStop(this, [this] { WaitForWorker(); });
  thread_->Resume();
  return true;
}

// Builds what a window needs for any matrix size: title, channel menu, picture, scale bar and
// window size. Data and Shown must be set before. It also resets Finished, so that the lines of a
// new run are accepted.
void TFViewAFMData::CommonSteps() {
  setWindowTitle(QString::fromStdString(Shown ? Shown->Name : std::string("View AFM Data")));
  Finished = false;
  ChannelItems();
  const int w = Data ? Data->Width : 0;
  const int h = Data ? Data->Height : 0;
  // The extra 120 by 60 pixels around the matrix hold the axes, the titles and the scale bar, so a
  // matrix of 256 by 256 gets a picture of 376 by 316.
  IMSPM->setFixedSize(w + 120, h + 60);
  IMSPM->Background()->SetSize(w + 120, h + 60);
  int clientW = w + 120 + 5;
  int clientH = h + 60 + 5;
  if (NewScan) {
    clientW += Panel1->width();
    // A small matrix must not cut off the labels of the side panel.
    clientH = std::max(clientH, Panel1->sizeHint().height()) + StatusBar->sizeHint().height();
  }
  if (FMain) {
    const QSize client = FMain->MdiArea() ? FMain->MdiArea()->size() : FMain->size();
    // The window takes at most three quarters of the work area: on 1000 pixels of width it stops
    // at 750, and the scroll box serves the rest.
    clientW = std::min(clientW, static_cast<int>(client.width() * 0.75));
    clientH = std::min(clientH, static_cast<int>(client.height() * 0.75));
  }
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    // The frame adds its border and title to the client size.
    const QMargins m = frame->contentsMargins();
    const int title = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
    frame->resize(clientW + m.left() + m.right(), clientH + m.top() + m.bottom() + title);
  }
  resize(clientW, clientH);
  // Picture holds the bare matrix without axes, one pixel for each point. It starts white, so
  // points not scanned yet look empty. The container and the area panel get their image from it.
  Picture = std::make_unique<KvC::TBitmap>();
  Picture->SetPixelFormat(KvC::pf32bit);
  Picture->SetSize(w, h);
  Picture->Canvas()->Brush()->SetColor(KvC::clWhite);
  Picture->Canvas()->FillRect(KvC::Rect(0, 0, w, h));
  ScaleBar = std::make_unique<KvC::TBitmap>();
  ScaleBar->SetPixelFormat(KvC::pf32bit);
  ScaleBar->SetSize(15, h);
  PaintScaleBar();
  RedrawAll();
}

// Rebuilds the channel part of the menu to match Data; needed at the start and again when channels
// are dropped. The handlers hold the channel's name rather than a pointer, so a late click on a
// dropped channel finds nothing instead of reaching a stale object.
void TFViewAFMData::ChannelItems() {
  const auto actions = PMSelect->actions();
  for (int i = 5; i < actions.size(); ++i) {
    PMSelect->removeAction(actions[i]);
    delete actions[i];
  }
  for (int i = 0; Data && i < Data->Count(); ++i) {
    const std::string name = Data->Channel(i)->Name;
    QAction* item = PMSelect->addAction(QString::fromStdString(name));
    connect(item, &QAction::triggered, this, [this, name] { ChannelClick(name); });
  }
}

// Acts on the first line received and clears its own flag, so later lines cost nothing. It looks
// at one point of the line. LineDone must call it before subtracting offsets: a code of 99 with an
// offset of 100 would become -1 and look like the mark.
void TFViewAFMData::CheckBackwardFilled(int32_t line) {
  if (!backwardUnconfirmed_) return;
  backwardUnconfirmed_ = false;
  TSPMData* backward = Data->FindByIndex(5);
  if (!backward) return;
  const scanmath::TLineSpan span = scanmath::LineSpan(Data->Width, Data->Height, Pattern, line);
  TChannelLock lock(*backward);
  if (backward->Values() && backward->Values()[span.Start] == kUnwritten) {
    // The lock on the channel is still held here. That works because DropBackward moves the
    // channel to dropped_ and does not destroy it.
    DropBackward();
    sayBackwardDropped_ = true;
  }
}

// Takes the backward channels out of both data sets while the scan goes on. The worker may still
// hold on to them, so they are parked in dropped_ until ScanTerminated or FormDestroy finds the
// worker finished.
void TFViewAFMData::DropBackward() {
  for (TAFMData* set : {Data, RawData.get()}) {
    // Counting down keeps the positions still to be visited valid when an entry is taken out.
    for (int i = set ? set->Count() - 1 : -1; i >= 0; --i)
      if (set->Channel(i)->Index >= 5) dropped_.push_back(set->Take(i));
  }
  std::vector<TFViewAFMData*> views(Copies);
  views.push_back(this);
  for (TFViewAFMData* view : views) {
    // Every view needs a new menu, but just those showing a dropped channel are switched to the
    // first one. Shown is cleared before ChannelClick so that it makes no comparison with the old
    // channel.
    view->ChannelItems();
    if (!view->Shown || view->Shown->Index < 5 || !Data->Channel(0)) continue;
    view->Shown = nullptr;
    view->ChannelClick(Data->Channel(0)->Name);
  }
  for (TFViewProfile* profile : Profiles) profile->ChannelsChanged();
}

// Replaces marks left by an unfinished scan with 0, so that -1 is neither measured as a minimum
// nor stored. ScanTerminated calls it before it measures the ranges.
void TFViewAFMData::ClearBackwardMarks() {
  if (!Data) return;
  // Only points outside the lines received can still hold the mark; inside
  // them an offset may have made any value of it.
  scanmath::TRegion scanned;
  if (LinesReceived > 0) scanned = scanmath::ScannedRegion(Data->Width, Data->Height, Pattern, Line);
  for (int i = 0; i < Data->Count(); ++i) {
    TSPMData* channel = Data->Channel(i);
    if (channel->Index < 5) continue;
    TChannelLock lock(*channel);
    int32_t* values = channel->Values();
    for (int row = 0; values && row < Data->Height; ++row)
      for (int col = 0; col < Data->Width; ++col) {
        const bool inside = row >= scanned.Row0 && row <= scanned.Row1 && col >= scanned.Col0 && col <= scanned.Col1;
        // The offset is computed in 64 bits because the largest matrix allowed exceeds 32: row
        // 65534 times a width of 65535 is 4294770690.
        int32_t& value = values[col + static_cast<int64_t>(row) * Data->Width];
        if (!inside && value == kUnwritten) value = 0;
      }
  }
}

// Row i is counted from the bottom, so the lowest level is at the foot of the bar. The top row of
// a bar 256 high gets 255/256, a hair under the full level.
void TFViewAFMData::PaintScaleBar() {
  const int h = ScaleBar->Height();
  for (int i = 0; i < h; ++i) {
    auto* row = reinterpret_cast<QRgb*>(ScaleBar->ScanLine(h - 1 - i));
    const QRgb colour = LevelRgb(h > 0 ? static_cast<double>(i) / h : 0);
    std::fill(row, row + ScaleBar->Width(), colour);
  }
}

// Writes the pixel to Picture and to the composed background alike, so a new line needs no copying
// between them. With lo 1000 and hi 3000 a value of 1500 gets level 0.25. Equal limits take the
// lowest colour, which also avoids a division by zero. Row and column must lie inside the matrix.
void TFViewAFMData::PaintPixel(int row, int col, int32_t value, int32_t lo, int32_t hi) {
  const QRgb colour = lo == hi ? LevelRgb(0) : LevelRgb(static_cast<double>(value - lo) / (static_cast<double>(hi) - lo));
  reinterpret_cast<QRgb*>(Picture->ScanLine(row))[col] = colour;
  reinterpret_cast<QRgb*>(IMSPM->Background()->ScanLine(row + kY0))[col + kX0] = colour;
}

// The worker's posted lines arrive here in the window's own thread, which is why LineDone may
// touch widgets. Window messages of other kinds are swallowed without effect.
bool TFViewAFMData::event(QEvent* e) {
  if (e->type() == platform::qt::WindowMessageEvent::EventType()) {
    auto* message = static_cast<platform::qt::WindowMessageEvent*>(e);
    if (message->message == WM_SCAN_LINE) LineDone(static_cast<int64_t>(message->wParam));
    return true;
  }
  return QWidget::event(e);
}

void TFViewAFMData::LineDone(int64_t line) {
  // Only lines of the running scan that lie inside the matrix are processed.
  if (!NewScan || Finished || !Data || !scanmath::LineInRange(Data->Width, Data->Height, Pattern, line)) return;
  Line = static_cast<int32_t>(line);
  LLine->setText(QString::number(Line + 1));
  // Before the offsets, which could alter or imitate the mark, and before any drawing, so that a
  // channel without data is gone by then.
  CheckBackwardFilled(Line);
  const scanmath::TLineSpan span = scanmath::LineSpan(Data->Width, Data->Height, Pattern, Line);
  for (int i = 0; i < Data->Count(); ++i) {
    TSPMData* channel = Data->Channel(i);
    // The offset is taken off in the matrix itself, so drawing, profiles and saving all see
    // corrected values. For the same reason a line must pass through here once: a second pass
    // would shift it again.
    const int32_t offset = FCalibrate ? FCalibrate->ChannelOffset(channel->Index) : 0;
    if (offset == 0) continue;
    TChannelLock lock(*channel);
    if (channel->Values()) scanmath::SubtractOffset(channel->Values(), span, offset);
  }
  if (ProgramOptions && ProgramOptions->AutoTiltProfile != 0) {
    for (int i = 0; i < Data->Count(); ++i) {
      TSPMData* channel = Data->Channel(i);
      TChannelLock lock(*channel);
      if (!channel->Values()) continue;
      if (RawData) {
        // The line is copied after the offset and before the tilt removal, so the original data
        // are free of offset but keep their tilt. A channel without a partner in RawData is left
        // untilted by nothing: its values stay as measured.
        TSPMData* raw = RawData->FindByName(channel->Name);
        if (!raw) continue;
        TChannelLock rawLock(*raw);
        if (raw->Values()) scanmath::CopyLine(channel->Values(), raw->Values(), span);
      }
      scanmath::RemoveTilt(channel->Values(), span);
    }
  }
  // Drawn after the corrections, so colours and range belong to the final values. Each copy then
  // gets the line number before it draws, since its own Refresh goes by Line.
  DrawLine(Line);
  for (TFViewProfile* profile : Profiles) profile->LineUpdate(Line);
  for (TFViewAFMData* copy : Copies) {
    copy->Line = Line;
    copy->DrawLine(Line);
  }
  const auto now = std::chrono::steady_clock::now();
  const int64_t ticks = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The first line has no predecessor: LastLineTicks is still 0 then, and the difference would be
  // the clock's whole running time.
  if (Line > 0) LBLineTime->setText(QString("%1 ms").arg(ticks - LastLineTicks));
  LastLineTicks = ticks;
  const double elapsed = std::chrono::duration<double>(now - StartTime).count();
  LBElapsedTime->setText(QString::fromStdString(scanmath::MinSec(elapsed)));
  // Counted before the estimate, so that the elapsed time is set against the lines that took it,
  // this one included.
  ++LinesReceived;
  const double total =
      scanmath::EstimateTotal(elapsed, LinesReceived, scanmath::LineCount(Data->Width, Data->Height, Pattern));
  LBTotalTime->setText(QString::fromStdString(scanmath::MinSec(total)));
  if (Status) {
    LBDelay->setText(QString::number(kelvo::LoadField(Status->Extra[0])));
    LBNumReads->setText(QString::number(kelvo::LoadField(Status->Extra[1])));
  }
  // Said once the line is done: the box waits for the operator while later
  // lines come in.
  if (std::exchange(sayBackwardDropped_, false))
    platform::MessageBox(nullptr, kNoBackwardPass, "Scanning matrix", platform::BoxIcon::Information);
}

// Draws one finished line and widens the channel's range where the line goes beyond it. Lines
// drawn earlier keep the colours of the range known at their time until Refresh paints them anew.
void TFViewAFMData::DrawLine(int32_t line) {
  if (!Shown || !Data || !Picture || !scanmath::LineInRange(Data->Width, Data->Height, Pattern, line)) return;
  TChannelLock lock(*Shown);
  const int32_t* values = Shown->Values();
  if (!values) return;
  const scanmath::TLineSpan span = scanmath::LineSpan(Data->Width, Data->Height, Pattern, line);
  int32_t lo = Shown->Min;
  int32_t hi = Shown->Max;
  scanmath::LineMinMax(values, span, lo, hi);
  const bool changed = lo != Shown->Min || hi != Shown->Max;
  Shown->Min = lo;
  Shown->Max = hi;
  for (int32_t i = 0; i < span.Count; ++i) {
    // Turns the position in the matrix back into row and column: with a width of 512, position
    // 1030 is row 2, column 6. One loop thus serves lines in either direction.
    const int64_t at = span.Start + i * span.Stride;
    PaintPixel(static_cast<int>(at / Data->Width), static_cast<int>(at % Data->Width), values[at], lo, hi);
  }
  // New limits mean new figures on the Z axis, so it is redrawn and the whole picture updated.
  // Otherwise the update covers the pixels of the line: a row for even patterns, a column for odd
  // ones.
  if (changed) DrawAxes(true);
  const QRect rect = Pattern % 2 == 0 ? QRect(kX0, kY0 + line, Data->Width, 1) : QRect(kX0 + line, kY0, 1, Data->Height);
  IMSPM->update(changed ? IMSPM->rect() : rect);
}

// Measures the range over the scanned part afresh and repaints every point of it in that range.
// With draw false no repaint is requested; ShowData and ChannelClick follow it with RedrawAll.
void TFViewAFMData::Refresh(bool draw) {
  if (!Shown || !Data || !Picture) return;
  TChannelLock lock(*Shown);
  const int32_t* values = Shown->Values();
  if (!values) return;
  // Until the running scan's first line arrives the worker may be filling
  // any line of the matrix, and none is finished: nothing is read.
  const TFViewAFMData* run = OwnerViewer() ? OwnerViewer() : this;
  const bool nothingFinished = run->NewScan && !run->Finished && run->LinesReceived == 0;
  scanmath::TRegion r = scanmath::ScannedRegion(Data->Width, Data->Height, Pattern, Line);
  // An end row before the start row makes both loops below run zero times, so no value is read.
  if (nothingFinished) r.Row1 = r.Row0 - 1;
  // If no point is read, this reversed pair is stored as the empty range. Once points are read,
  // the first one sets both limits, because corrected values may leave 0 to 65535: a surface of -5
  // throughout must give -5 and -5, not -5 and 0.
  int32_t lo = 65535, hi = 0;
  bool any = false;
  for (int row = r.Row0; row <= r.Row1; ++row)
    for (int col = r.Col0; col <= r.Col1; ++col) {
      const int32_t v = values[col + static_cast<int64_t>(row) * Data->Width];
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  Shown->Min = lo;
  Shown->Max = hi;
  for (int row = r.Row0; row <= r.Row1; ++row)
    for (int col = r.Col0; col <= r.Col1; ++col)
      PaintPixel(row, col, values[col + static_cast<int64_t>(row) * Data->Width], lo, hi);
  if (draw) {
    IMSPM->Background()->Canvas()->Draw(kX0, kY0, Picture.get());
    DrawAxes(true);
    IMSPM->update();
  }
}

void TFViewAFMData::MIRefreshClick() { Refresh(true); }

// Switches to the channel of that name; an unknown name or the one already shown changes nothing.
// Refresh comes before RedrawAll because the axis labels use the range it measures.
void TFViewAFMData::ChannelClick(const std::string& name) {
  if (Shown && Shown->Name == name) return;
  TSPMData* channel = Data ? Data->FindByName(name) : nullptr;
  if (!channel) return;
  Shown = channel;
  setWindowTitle(QString::fromStdString(name));
  Refresh(false);
  RedrawAll();
}

// Composes the whole background: white ground, frames, matrix, scale bar, then axes. The bar is 15
// pixels wide and stands 15 pixels to the right of the matrix.
void TFViewAFMData::RedrawAll() {
  if (!Data || !Picture) return;
  KvC::TBitmap* background = IMSPM->Background();
  KvC::TCanvas* canvas = background->Canvas();
  const int x1 = kX0 + Data->Width, y1 = kY0 + Data->Height;
  const int x2 = x1 + 15, x3 = x2 + 15;
  canvas->Brush()->SetColor(KvC::clWhite);
  canvas->FillRect(KvC::Rect(0, 0, background->Width(), background->Height()));
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->Pen()->SetWidth(1);
  // The clear brush makes the rectangles mere outlines. They lie one pixel outside the images, so
  // the two Draw calls below do not cover them.
  canvas->Brush()->SetStyle(KvC::bsClear);
  canvas->Rectangle(kX0 - 1, kY0 - 1, x1 + 1, y1 + 1);
  canvas->Rectangle(x2 - 1, kY0 - 1, x3 + 1, y1 + 1);
  canvas->Brush()->SetStyle(KvC::bsSolid);
  canvas->Draw(kX0, kY0, Picture.get());
  canvas->Draw(x2, kY0, ScaleBar.get());
  DrawAxes(false);
  IMSPM->update();
}

// With zOnly it renews just the Z axis, which changes as the range grows during a scan. Otherwise
// it draws all axes and titles and expects a blank ground, as RedrawAll provides.
void TFViewAFMData::DrawAxes(bool zOnly) {
  if (!Data || !Shown) return;
  KvC::TCanvas* canvas = IMSPM->Background()->Canvas();
  const int x0 = kX0, y0 = kY0, x1 = kX0 + Data->Width, y1 = kY0 + Data->Height;
  const int x3 = x1 + 30;
  canvas->Font()->SetName("Arial");
  canvas->Font()->SetSize(7);
  canvas->Font()->SetColor(KvC::clBlack);
  canvas->Font()->SetStyle({});
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->Brush()->SetColor(KvC::clWhite);
  const int fontSize = 7;
  // The old labels must be wiped or the new ones would be written over them. The strip begins two
  // pixels right of the scale bar, so the bar's frame survives.
  if (zOnly) canvas->FillRect(KvC::Rect(x3 + 2, y0 - 5, IMSPM->Background()->Width(), y1 + 5));
  const int xz = x3 + 5;
  canvas->MoveTo(xz, y0);
  canvas->LineTo(xz, y1);
  const std::vector<scanaxes::TZTick> ticks = scanaxes::ZTicks(y0, y1, Shown->Min, Shown->Max, Shown->ZScale);
  std::vector<double> values;
  for (const scanaxes::TZTick& tick : ticks) values.push_back(tick.value);
  // A flat surface spans less than a unit: whole numbers would all read 0.
  const int decimals = scanaxes::ZLabelDecimals(values);
  for (const scanaxes::TZTick& tick : ticks) {
    canvas->MoveTo(xz, tick.row);
    canvas->LineTo(xz + 5, tick.row);
    canvas->TextOut(xz + 10, tick.row - fontSize, Fixed(tick.value, decimals));
  }
  if (!zOnly) {
    // The lengths given for the axes are points times step, divided by 1000: 256 points with a
    // step of 20 give 5.12. The callback sets the font before it measures, so that the layout
    // reckons with the size and weight in which write draws the text.
    const scanaxes::TLayout layout = scanaxes::Layout(
        Data->Width, Data->Height, x0, y0, Data->Width * static_cast<double>(Shown->XStep) * 0.001,
        Data->Height * static_cast<double>(Shown->YStep) * 0.001,
        Shown->ZUnit.empty() ? std::string("Z") : "Z, " + Shown->ZUnit,
        [canvas](const std::string& text, int pointSize, bool bold, int& width, int& height) {
          canvas->Font()->SetSize(pointSize);
          canvas->Font()->SetStyle(bold ? KvC::TFontStyles{KvC::fsBold} : KvC::TFontStyles{});
          const KvC::TSize size = canvas->TextExtent(text);
          width = size.cx;
          height = size.cy;
        });
    auto write = [canvas](const scanaxes::TText& text) {
      canvas->Font()->SetSize(text.pointSize);
      canvas->Font()->SetStyle(text.bold ? KvC::TFontStyles{KvC::fsBold} : KvC::TFontStyles{});
      // The canvas takes the angle in tenths, so 90 becomes 900. It is set back to 0 afterwards,
      // or the next text would be turned as well.
      canvas->Font()->SetOrientation(text.angle * 10);
      canvas->TextOut(text.x, text.y, text.text);
      canvas->Font()->SetOrientation(0);
    };
    canvas->MoveTo(x0, y1 + 5);
    canvas->LineTo(x1, y1 + 5);
    for (int x : layout.xTicks) {
      canvas->MoveTo(x, y1 + 10);
      canvas->LineTo(x, y1 + 5);
    }
    canvas->MoveTo(x0 - 5, y0);
    canvas->LineTo(x0 - 5, y1);
    for (int y : layout.yTicks) {
      canvas->MoveTo(x0 - 10, y);
      canvas->LineTo(x0 - 5, y);
    }
    for (const scanaxes::TText& label : layout.xLabels) write(label);
    for (const scanaxes::TText& label : layout.yLabels) write(label);
    for (const scanaxes::TText* title : {&layout.caption, &layout.xTitle, &layout.yTitle, &layout.zTitle}) write(*title);
    canvas->Font()->SetSize(fontSize);
    canvas->Font()->SetStyle({});
  }
}

// Runs when the worker has ended by itself, after an error or after a stop, but not after
// WaitForWorker, which removes this handler. It decides between failed, aborted and complete, then
// makes the matrices fit to be read and saved.
void TFViewAFMData::ScanTerminated() {
  stopRepeat_.Disarm();
  // Ended by an error: said here, and the run failed.
  const bool raised = platform::ReportRaised(thread_);
  // Any error has been taken from the thread by now. With the pointer cleared, a later
  // WaitForWorker returns at once.
  thread_ = nullptr;
  if (FMain) FMain->RemoveViewerStop(this);
  const bool aborted = RunState && RunState->Aborted;
  // Refused or cut off by a lost link: the library has said so, and there is
  // no result to report or keep. A link lost during the run-in ends it by
  // the Stop that the lost link runs, before the library is called.
  const bool linkCut = FMain && FMain->LinkLosses() != linkLossesAtStart_;
  // An abort counts as a failure when the link count has changed during the run; an abort with the
  // link intact is the operator's and gets its own message.
  const bool failed = raised || (RunState && RunState->Failed) || (aborted && linkCut);
  if (!failed && aborted) {
    platform::MessageBox(nullptr, "Scan aborted!", "Scanning matrix", platform::BoxIcon::Information);
  } else if (!failed && HwScanning && HwScanning->GetOutOfRange() == 0) {
    platform::MessageBox(nullptr, "Complete!", "Scanning matrix", platform::BoxIcon::Information);
  }
  // From here on LineDone takes no more lines, and CanClose and Save no longer refuse. While one
  // of the boxes above is open, lines already posted are still accepted.
  Finished = true;
  if (FMain) FMain->TaskEnded(this);
  // The worker no longer writes to the dropped channels, so they can be freed now.
  dropped_.clear();
  backwardUnconfirmed_ = false;
  if (!TwoPass) ClearBackwardMarks();
  // Channels never shown keep their empty range until measured here, so the
  // multi-channel headers carry the real ranges.
  for (TAFMData* set : {Data, RawData.get()}) {
    for (int i = 0; set && i < set->Count(); ++i) {
      TSPMData* channel = set->Channel(i);
      // The shown channel is left to Refresh below, which measures it over the scanned part. Its
      // partner in RawData is not shown and is measured here.
      if (set == Data && channel == Shown) continue;
      TChannelLock lock(*channel);
      channel->UpdateMinMax();
    }
  }
  MINewProfile->setEnabled(false);
  Refresh(false);
  // A failed run is not kept, and neither is one without topography or without a container in use.
  if (failed || !Data || !Data->FindByName("Topography") || !FMain || !FMain->UseContainer || !FMain->Container)
    return;
  // A stopped scan is kept with the original data, but only when a line
  // came: before it, the matrices hold nothing measured.
  if (aborted && (!(ProgramOptions && ProgramOptions->SaveOriginalData) || LinesReceived == 0)) return;
  AddToContainer();
}

// Relies on ScanTerminated having tested FMain, the container and the topography channel. The
// values come from the original data when there are any, while the picture shows the corrected
// ones.
void TFViewAFMData::AddToContainer() {
  TAFMData& source = RawData ? *RawData : *Data;
  // What the container could not take, this window alone still holds.
  if (!FMain->Container->AddScanItem(source, Picture.get(), Data->FindByName("Topography"))) FMain->KeepViewer(this);
}

// Asks the worker and the library to stop and returns without waiting; the end is then reported
// through ScanTerminated. WaitForWorker is the call for code that needs the worker gone.
void TFViewAFMData::StopScan() {
  if (thread_) thread_->Terminate();
  if (!HwScanning) return;
  HwScanning->Stop();
  // The library clears its stop as its scan begins: a stop that came just
  // before is given again until the worker has ended.
  if (thread_) stopRepeat_.Arm([] {
      if (HwScanning) HwScanning->Stop();
    });
}

// Returns when the worker has ended, and does nothing without one, so repeated calls do no harm.
// As the end handler is skipped, Finished and the ranges are not updated; callers are expected to
// discard the run.
void TFViewAFMData::WaitForWorker() {
  if (!thread_) return;
  StopScan();
  // Its end handler will not run now, so the thread is joined and freed
  // here rather than by an end queued for later, which may never come when
  // the program is ending. A thread ended before its run began finishes all
  // the same.
  TScanMatrixThread* thread = std::exchange(thread_, nullptr);
  // The handler refers to this window, which may not outlive the worker's end. Freeing is switched
  // off as well, because the thread object is still needed for the wait and is deleted below.
  thread->SetOnTerminate(nullptr);
  thread->SetFreeOnTerminate(false);
  // Serves the worker's synchronised calls and the library's sent messages,
  // never the posted lines: this window is going away or starting anew.
  stopRepeat_.WaitFor(*thread);
  stopRepeat_.Disarm();
  delete thread;
}

// Releases the window's contents in one of three ways: a scan window ends its worker and closes
// its borrowers, a copy signs off at its owner and leaves the data alone, and a window on data of
// its own frees them. Restart uses it too, so everything released here must be rebuilt by
// StartScan.
void TFViewAFMData::FormDestroy(bool windowGoing) {
  if (NewScan) {
    WaitForWorker();
    dropped_.clear();
    if (FMain) FMain->RemoveViewerStop(this);
    handle_.reset();
    // Works through a copy of the list, because a profile that is being destroyed may take itself
    // out of Profiles. Deleting the frame deletes the profile inside it.
    for (TFViewProfile* profile : std::vector<TFViewProfile*>(Profiles)) {
      profile->Owner = nullptr;
      if (auto* frame = qobject_cast<QMdiSubWindow*>(profile->parentWidget()))
        delete frame;
      else
        delete profile;
    }
    Profiles.clear();
    for (TFViewAFMData* copy : std::vector<TFViewAFMData*>(Copies)) {
      // Without an owner, the copy's own FormDestroy does not call back to CopyDestroyed, and
      // without Data and Shown it holds no pointer to matrices about to be freed.
      copy->owner_ = nullptr;
      copy->Data = nullptr;
      copy->Shown = nullptr;
      if (auto* frame = qobject_cast<QMdiSubWindow*>(copy->parentWidget()))
        delete frame;
      else
        delete copy;
    }
    Copies.clear();
    Shown = nullptr;
    Data = nullptr;
    // Freed last, when neither the worker nor a profile or copy is left to use them.
    ownedData_.reset();
    RawData.reset();
    if (windowGoing && FMain) FMain->ViewerDestroyed(this);
  } else if (TFViewAFMData* owner = OwnerViewer()) {
    owner->CopyDestroyed(this);
    owner_ = nullptr;
  } else {
    ownedData_.reset();
    Data = nullptr;
  }
  Picture.reset();
  ScaleBar.reset();
}

// Runs a new scan in the same window. The profiles and copies of the old run are closed with its
// data, and StartScan opens a new profile.
bool TFViewAFMData::Restart(const TScanSetup& setup) {
  // A setup that cannot start leaves the last result in the window: the
  // start says why and changes nothing.
  if (!ScanStartProblem(setup).empty()) return StartScan(setup);
  FormDestroy(false);
  return StartScan(setup);
}

// A scan window may close when its run has finished, and a copy follows its owner's run. A window
// on stored data may close at any time. A refusal is shown to the operator here.
bool TFViewAFMData::CanClose() {
  bool allowed = true;
  if (NewScan)
    allowed = Finished;
  else if (TFViewAFMData* owner = OwnerViewer())
    allowed = owner->Finished;
  if (!allowed) platform::MessageBox(nullptr, "Process not stopped!", "Warning", platform::BoxIcon::Warning);
  return allowed;
}

void TFViewAFMData::closeEvent(QCloseEvent* event) {
  if (!CanClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TFViewAFMData::contextMenuEvent(QContextMenuEvent* event) { PMSelect->popup(event->globalPos()); }

// Takes a profile that is going away out of the list, so LineDone sends it no more lines. A
// profile not in the list is ignored.
void TFViewAFMData::ProfileDestroyed(TFViewProfile* profile) {
  Profiles.erase(std::remove(Profiles.begin(), Profiles.end(), profile), Profiles.end());
}

void TFViewAFMData::CopyDestroyed(TFViewAFMData* copy) {
  Copies.erase(std::remove(Copies.begin(), Copies.end(), copy), Copies.end());
}

namespace {
// Puts the widget into a frame that deletes itself, and the widget with it, on closing. The result
// is null without a work area; the widget then stays a window of its own, and the caller must show
// or delete it directly.
QMdiSubWindow* AddChild(QWidget* widget) {
  if (!FMain || !FMain->MdiArea()) return nullptr;
  QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(widget);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  return frame;
}
}  // namespace

// Opens a second view on the same matrices, for looking at another channel. The frame is added
// before FormCreate because CommonSteps sizes the frame it finds around the window.
void TFViewAFMData::MINewWindowClick() {
  auto* copy = new TFViewAFMData(this, Data);
  Copies.push_back(copy);
  AddChild(copy);
  copy->FormCreate();
  copy->show();
}

TFViewProfile* TFViewAFMData::MINewProfileClick() {
  auto* profile = new TFViewProfile(this, Data);
  // Created before it goes into its frame: the frame then takes the sizes
  // the window's controls need with their texts.
  profile->FormCreate();
  QMdiSubWindow* frame = AddChild(profile);
  profile->FitToOwnerWidth();
  QWidget* anchor = parentWidget() ? parentWidget() : this;
  QPoint at(anchor->x(), anchor->y() + anchor->height());
  if (!Profiles.empty()) {
    QWidget* last = Profiles.back()->parentWidget() ? Profiles.back()->parentWidget() : Profiles.back();
    const int clientHeight = FMain && FMain->MdiArea() ? FMain->MdiArea()->height() : 0;
    // The next profile goes below the last one if that still fits. In an area 600 high, a last
    // profile ending at 500 puts it at 500, but one ending at 595 is past the limit of 590, and -1
    // then leaves the position to the work area.
    at = last->y() + last->height() < clientHeight - 10 ? QPoint(last->x(), last->y() + last->height()) : QPoint(-1, -1);
  }
  // Added after the position is worked out, since until then the last entry has to be the previous
  // profile.
  Profiles.push_back(profile);
  if (frame) {
    if (at.x() >= 0) frame->move(at);
    frame->show();
  } else {
    profile->show();
  }
  return profile;
}

// Sends the scanned part together with the area it covers, so an unfinished scan lands at its
// right place and size.
void TFViewAFMData::SBBackgroundImageClick() {
  if (!Data || !Picture || !FMovement) return;
  const scanmath::TRegion r = scanmath::ScannedRegion(Data->Width, Data->Height, Pattern, Line);
  // Both ends of the region belong to it, hence the + 1: rows 0 to 99 are 100 rows.
  const QImage part = Picture->Image().copy(r.Col0, r.Row0, r.Col1 - r.Col0 + 1, r.Row1 - r.Row0 + 1);
  const TScanArea a = scanmath::ScannedArea(Area, Data->Width, Data->Height, Pattern, Line);
  FMovement->SetBackground(&part, TDacRect{a.x0, a.y0, a.x1, a.y1});
}

// A copy hands the request to its owner, because the original data are kept there and not in the
// copy.
void TFViewAFMData::Save() {
  if (TFViewAFMData* owner = OwnerViewer()) {
    owner->Save();
    return;
  }
  if (!Data) return;
  // The library writes the matrices until the scan has ended.
  if (NewScan && !Finished) {
    platform::MessageBox(nullptr, "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    return;
  }
  TSaveChoice choice;
  bool chosen = false;
  // When this hook is set, it replaces the dialog and supplies the name and filter itself.
  if (ExecuteSaveDialog) {
    chosen = ExecuteSaveDialog(choice);
  } else {
    platform::qt::SaveFileDialog dialog(this, SpmSaveFilters());
    dialog.Targets = [this](const std::string& name, int filter) {
      std::vector<std::string> channels;
      for (int i = 0; i < Data->Count(); ++i) channels.push_back(Data->Channel(i)->Name);
      return SpmSaveTargets(name, filter, channels);
    };
    chosen = dialog.Execute(choice.FileName, choice.FilterIndex);
  }
  if (!chosen) return;
  std::vector<std::string> failed;
  // Filter 1 writes all channels into one file. The other filters write each channel separately,
  // and a failure does not stop the rest: the names are gathered and reported together. Either way
  // the original data go first where they exist.
  if (choice.FilterIndex == 1) {
    if (!(RawData ? *RawData : *Data).SaveToFile(choice.FileName)) failed.push_back(choice.FileName);
  } else {
    for (int i = 0; i < Data->Count(); ++i) {
      TSPMData* channel = Data->Channel(i);
      TSPMData* raw = RawData ? RawData->FindByName(channel->Name) : nullptr;
      if (!(raw ? raw : channel)->SaveToFile(choice.FileName))
        failed.push_back(tarndata::PerChannelFileName(choice.FileName, channel->Name));
    }
  }
  ReportFailedSaves(failed);
}

// Connects the main window's start and stop of a scan to this viewer. Start gives back the viewer
// with the running scan, or null when none was started and the reason has been shown.
void TFViewAFMData::InstallTaskViewer(TFMain* main) {
  if (!main) return;
  main->ScanViewer.Start = [](QWidget* reuse) -> QWidget* {
    TScanSetup setup;
    try {
      setup = TakeScanSetup();
    } catch (const platform::ConvertError& error) {
      platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
      return nullptr;
    }
    // A viewer handed in is used again if it is a scan window; anything else leads to a new
    // window.
    if (auto* viewer = qobject_cast<TFViewAFMData*>(reuse); viewer && viewer->NewScan) {
      if (!viewer->Restart(setup)) return nullptr;
      return viewer;
    }
    auto* viewer = new TFViewAFMData(FMain, nullptr);
    // The frame comes before FormCreate so that CommonSteps can size it, and it is not shown until
    // the scan has started.
    QMdiSubWindow* frame = AddChild(viewer);
    if (!viewer->FormCreate(&setup)) {
      // CanClose refuses a scan window until Finished is set, and this window is to go without
      // having scanned.
      viewer->Finished = true;
      if (frame)
        delete frame;
      else
        delete viewer;
      return nullptr;
    }
    if (frame) frame->show();
    viewer->show();
    return viewer;
  };
  main->ScanViewer.Stop = [](QWidget* viewer) {
    if (auto* scan = qobject_cast<TFViewAFMData*>(viewer)) scan->StopScan();
  };
}
