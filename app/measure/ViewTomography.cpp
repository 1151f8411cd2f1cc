#include "app/measure/ViewTomography.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/control/Movement.h"
#include "app/measure/ScanMatrixThread.h"
#include "app/measure/ShowInfo.h"
#include "app/control/Nonlinearity.h"
#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/data/AFMData.h"
#include "app/main/Channels.h"
#include "app/main/ChildPlacement.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/SaveReport.h"
#include "platform/Thread.h"
#include "app/measure/TomographyParam.h"
#include "app/measure/TomographyRules.h"
#include "app/measure/View2D.h"
#include "app/measure/ViewAFMData.h"
#include "app/data/SpmFiles.h"
#include "components/KvMatrixImage.h"
#include "components/KvPaletteBar.h"
#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/qt/QtBinding.h"
#include "platform/qt/SaveDialog.h"

// ---------------------------------------------------------------- worker

TScanTomographyThread::TScanTomographyThread() : platform::Thread(true), runIn_(MakeRunIn()) {}

TRunIn TScanTomographyThread::MakeRunIn() {
  TRunIn::Hooks hooks;
  hooks.SetXPos = [this](uint16_t x) { return Scanning && Scanning->SetXPos(x); };
  hooks.SetYPos = [this](uint16_t y) { return Scanning && Scanning->SetYPos(y); };
  hooks.PosOk = [this] { return !Scanning || Scanning->GetPosOk() != 0; };
  hooks.Terminated = [this] { return Terminated(); };
  hooks.Show = [this] {
    auto skip = runIn_.SkipFlag();
    Synchronize([skip] {
      TScanMatrixThread::BindSkip(skip);
      if (FShowInfo) FShowInfo->ShowCentred();
    });
  };
  hooks.Count = [this](int remaining) {
    Synchronize([remaining] {
      if (FShowInfo) FShowInfo->STMessage->setText(QString("Preparing to the start scan: %1").arg(remaining));
    });
  };
  hooks.Hide = [this] {
    Synchronize([] {
      if (FShowInfo) FShowInfo->hide();
    });
  };
  return TRunIn(std::move(hooks));
}

TScanTomographyThread::~TScanTomographyThread() {
  // Execute reads this object's members: it must be over first.
  Terminate();
  WaitFor();
}

void TScanTomographyThread::Execute() {
  if (!Scanning) {
    // Nothing can scan: a failed run, and no layer is kept.
    Failed = true;
    return;
  }
  // Locked for the whole run: the library writes into the matrices, and the
  // viewer reads only the lines already reported.
  std::vector<TSPMData*> locked;
  std::vector<std::vector<int32_t*>> buffers(5, std::vector<int32_t*>(static_cast<std::size_t>(NumLayers)));
  struct Unlock {
    std::vector<TSPMData*>& channels;
    ~Unlock() {
      for (TSPMData* channel : channels) channel->Unlock();
    }
  } unlock{locked};
  for (int layer = 0; layer < NumLayers; ++layer) {
    if (!Layers[layer]) continue;
    for (int index = 0; index < 5; ++index)
      if (TSPMData* channel = Layers[layer]->FindByIndex(index)) {
        channel->Lock();
        locked.push_back(channel);
        buffers[index][layer] = channel->Values();
      }
  }
  // Unlike the matrix scan, the feedback is left as the operator has it.
  Scanning->SetPointDelay(Snapshot.PointDelay);
  runIn_.SkipFlag()->store(false);
  if (Snapshot.RunInCount > 0)
    runIn_.Run(RunInPlan(Pattern, TScanArea{Area.Left, Area.Top, Area.Right, Area.Bottom}), Snapshot.RunInCount);
  if (!Terminated()) {
    TScanCorrectionScope correction(Snapshot.Correction);
    const int32_t result = Scanning->ScanTomography(
        Window, NumLayers, Area.Left, Area.Top, Area.Right, Area.Bottom, Width, Height,
        static_cast<TScanDirection>(Pattern), static_cast<TModeAFM>(Mode), buffers[0].data(), buffers[1].data(),
        buffers[2].data(), buffers[3].data(), buffers[4].data(), StartSetPoint, EndSetPoint);
    Failed = result != 0;
  }
  Aborted = Terminated();
}

// ---------------------------------------------------------------- viewer

namespace {
constexpr const char* kCaption = "Multlayer scanning / Tomography";

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  if (name) label->setObjectName(name);
  return label;
}
}  // namespace

TFViewTomography::TFViewTomography(QWidget* parent) : QWidget(parent) {
  setObjectName("FViewTomography");
  setWindowTitle(kCaption);
  IMSPM = new KvC::TKvMatrixImage(this);
  IMSPM->setObjectName("IMSPM");
  IMSPM->Title()->SetText("Matrix size");
  IMSPM->Title()->SetVisible(true);
  IMSPM->LeftAxis()->SetVisible(true);
  IMSPM->BottomAxis()->SetVisible(true);
  IMSPM->OnGetValueColor = [this](KvC::TObject*, int x, int y, int value, uint8_t& r, uint8_t& g, uint8_t& b) {
    IMSPMGetValueColor(x, y, value, r, g, b);
  };
  KvPaletteBar = new KvC::TKvPaletteBar(this);
  KvPaletteBar->setObjectName("KvPaletteBar");
  KvPaletteBar->setFixedWidth(45);
  KvPaletteBar->Title()->SetText("Z, nm");
  KvPaletteBar->Title()->SetVisible(true);
  KvPaletteBar->RightAxis()->SetVisible(true);
  KvPaletteBar->OnGetBarColor = [](KvC::TObject*, double level, uint8_t& r, uint8_t& g, uint8_t& b) {
    LevelColorBytes(level, r, g, b);
  };
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);

  auto* panel = new QWidget(this);
  panel->setObjectName("Panel");
  panel->setMinimumWidth(137);
  auto* side = new QVBoxLayout(panel);
  auto* layerRow = new QHBoxLayout();
  CBCurrentLayer = new QComboBox(panel);
  CBCurrentLayer->setObjectName("CBCurrentLayer");
  LBNumLayers = NewLabel(panel, "LBNumLayers", "0");
  layerRow->addWidget(NewLabel(panel, nullptr, "Layer"));
  layerRow->addWidget(CBCurrentLayer, 1);
  layerRow->addWidget(NewLabel(panel, nullptr, "of"));
  layerRow->addWidget(LBNumLayers);
  side->addLayout(layerRow);
  CBSyncImage = new QCheckBox("Show layers alternately", panel);
  CBSyncImage->setObjectName("CBSyncImage");
  side->addWidget(CBSyncImage);
  side->addWidget(NewLabel(panel, nullptr, "Shown Rsp"));
  LBLayerRsp = NewLabel(panel, "LBLayerRsp", "");
  LBLayerRsp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  side->addWidget(LBLayerRsp);
  LBTopRsp = NewLabel(panel, "LBTopRsp", "");
  PBRsp = new QProgressBar(panel);
  PBRsp->setObjectName("PBRsp");
  PBRsp->setOrientation(Qt::Vertical);
  PBRsp->setTextVisible(false);
  LBBottomRsp = NewLabel(panel, "LBBottomRsp", "");
  side->addWidget(LBTopRsp, 0, Qt::AlignHCenter);
  side->addWidget(PBRsp, 1, Qt::AlignHCenter);
  side->addWidget(LBBottomRsp, 0, Qt::AlignHCenter);
  SBUseAreaBackground = new QToolButton(panel);
  SBUseAreaBackground->setObjectName("SBUseAreaBackground");
  SBUseAreaBackground->setFixedSize(41, 41);
  SBUseAreaBackground->setText("Area");
  SBUseAreaBackground->setToolTip("Send current image to area control panel");
  side->addWidget(SBUseAreaBackground);
  side->addWidget(NewLabel(panel, nullptr, "Elapsed time:"));
  LBElapsedTime = NewLabel(panel, "LBElapsedTime", "00:00");
  side->addWidget(LBElapsedTime);
  side->addWidget(NewLabel(panel, nullptr, "Total time:"));
  LBTotalTime = NewLabel(panel, "LBTotalTime", "00:00");
  side->addWidget(LBTotalTime);

  auto* top = new QHBoxLayout();
  top->setSpacing(0);
  top->addWidget(IMSPM, 1);
  top->addWidget(KvPaletteBar);
  top->addWidget(panel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top, 1);
  layout->addWidget(ProgressBar);

  PMSelect = new QMenu(this);
  PMSelect->setObjectName("PMSelect");
  MINewWindow = PMSelect->addAction("New window", this, [this] { MINewWindowClick(); });
  MINewWindow->setObjectName("MINewWindow");
  MINewProfile = PMSelect->addAction("New profile", this, [this] { MINewProfileClick(); });
  MINewProfile->setObjectName("MINewProfile");
  PMSelect->addSeparator();
  IMSPM->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(IMSPM, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PMSelect->popup(IMSPM->mapToGlobal(at)); });
  // A user's choice only: code that selects a layer calls the handler itself.
  connect(CBCurrentLayer, &QComboBox::activated, this, [this](int) { CBCurrentLayerChange(); });
  connect(SBUseAreaBackground, &QToolButton::clicked, this, [this] { SBUseAreaBackgroundClick(); });
  IMSPM->Loaded();
  KvPaletteBar->Loaded();
  resize(640, 480);
}

TFViewTomography::~TFViewTomography() {
  StopAndWait();
  FreeLayers();
  if (FMain) {
    FMain->RemoveViewerStop(this);
    FMain->ViewerDestroyed(this);
  }
}

platform::HWND TFViewTomography::Handle() const { return handle_ ? handle_->Handle() : nullptr; }

double TFViewTomography::LayerRsp(int layer) const { return tomo::LayerRsp(layer, NumLayers, StartRsp, EndRsp); }

void TFViewTomography::StopAndWait() {
  if (!Thread) return;
  Thread->SetOnTerminate(nullptr);
  // The worker's own flag first: the library's stop given before the worker
  // reached the library would be cleared by it.
  StopScan();
  // Serves the worker's synchronised calls and the library's sent messages.
  stopRepeat_.WaitFor(*Thread);
  stopRepeat_.Disarm();
  delete Thread;
  Thread = nullptr;
  progress_.End();
  Idle = true;
}

void TFViewTomography::FreeLayers() {
  // Deleting a view must not come back here through its closing message.
  freeing_ = true;
  for (TFView2D* view : std::exchange(Views, {})) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(view->parentWidget())) delete frame;
    else delete view;
  }
  for (TFViewTomographyProfile* profile : std::exchange(Profiles, {})) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(profile->parentWidget())) delete frame;
    else delete profile;
  }
  freeing_ = false;
  Shown = nullptr;
  Layers.clear();
}

bool TFViewTomography::LayersFit(const TScanSnapshot& snapshot, int32_t mode) const {
  // The layers this viewer holds now go before the new ones are made.
  uint64_t held = 0;
  for (const auto& layer : Layers)
    for (int c = 0; layer && c < layer->Count(); ++c) held += layer->Channel(c)->PointCount() * sizeof(int32_t);
  const int channels = snapshot.NumPointX > 0 && snapshot.NumPointY > 0 ? ChannelCount(mode) : 0;
  const int fit =
      tomo::MaxLayers(channels, snapshot.NumPointX, snapshot.NumPointY, platform::AvailableMemory() + held);
  if (NumLayers <= fit) return true;
  // Said before a single layer is made: thousands of layers the memory
  // cannot hold would freeze the program while they are made, and crash it.
  TFTomographyParam::RememberLayers(std::max(fit, 2));
  platform::MessageBox(FMain ? FMain->Handle() : nullptr,
                       "Too many layers: at most " + std::to_string(fit) + " layers of " +
                           std::to_string(snapshot.NumPointX) + " x " + std::to_string(snapshot.NumPointY) +
                           " points fit in the memory available.",
                       "Error", platform::BoxIcon::Error);
  return false;
}

bool TFViewTomography::Start() {
  if (!Idle || Thread || NumLayers < 1) return false;
  const TModeAFM mode = FMain ? FMain->Mode() : mdStatic;
  TScanSnapshot snapshot;
  try {
    snapshot = TakeScanSnapshot();
  } catch (const platform::ConvertError&) {
    // A point count or delay of the scan area that is no number.
    platform::MessageBox(FMain ? FMain->Handle() : nullptr, "Invalid parameters", "Error", platform::BoxIcon::Error);
    return false;
  }
  // Said before any layer exists: the layers take their steps and scales
  // from the calibration, and the library refuses a line longer than the
  // controller's memory holds.
  try {
    CheckChannelCalibration();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return false;
  }
  TScanSetup setup;
  setup.NumPointX = snapshot.NumPointX;
  setup.NumPointY = snapshot.NumPointY;
  setup.Pattern = snapshot.Pattern;
  setup.RunInCount = snapshot.RunInCount;
  setup.Mode = mode;
  if (const std::string problem = ScanStartProblem(setup); !problem.empty()) {
    platform::MessageBox(nullptr, problem, "Error", platform::BoxIcon::Error);
    return false;
  }
  // The reference of the mode scanned in, counted from the bottom of that
  // mode's set-point range. Said before any layer exists: a run whose
  // layers the controller would not measure at their Rsp does not start.
  const double refValue = FIndicator ? FIndicator->RefValue(mode) : 0xFFFF;
  const TSetPointRange range = SetPointRange(mode);
  const tomo::TLayerSetPoints setPoints =
      tomo::LayerSetPoints(refValue, range.Min, range.Min, range.Max, StartRsp, EndRsp, NumLayers);
  if (!setPoints.Problem.empty()) {
    platform::MessageBox(FMain ? FMain->Handle() : nullptr, setPoints.Problem, "Error", platform::BoxIcon::Error);
    return false;
  }
  if (!LayersFit(snapshot, mode)) return false;
  StartSetPoint = static_cast<uint16_t>(setPoints.Start);
  EndSetPoint = static_cast<uint16_t>(setPoints.End);
  Mode = mode;
  Area = snapshot.Area;
  Pattern = snapshot.Pattern;

  FreeLayers();
  for (int i = 0; i < NumLayers; ++i) {
    auto layer = std::make_unique<TAFMData>(snapshot.NumPointX, snapshot.NumPointY);
    layer->Pattern = Pattern;
    if (snapshot.NumPointX > 0 && snapshot.NumPointY > 0)
      for (int j = 0; j < ChannelCount(Mode); ++j) layer->NewChannel(j, ChannelName(Mode, j));
    Layers.push_back(std::move(layer));
  }
  CurrentLayer = 0;
  Line = 0;
  drawnLine_ = 0;
  linesReceived_ = 0;
  Shown = Layers.empty() ? nullptr : Layers[0]->Channel(0);
  if (!Shown) return false;

  ShowChannelTitles();
  const TAFMData& layer0 = *Layers[0];
  IMSPM->Title()->SetText(
      QString::asprintf("Matrix size: %d x %d", layer0.Width, layer0.Height).toStdString());
  const double xSpan = layer0.Width * static_cast<double>(Shown->XStep) * 0.001;
  const double ySpan = layer0.Height * static_cast<double>(Shown->YStep) * 0.001;
  for (auto [axis, span] : {std::pair{IMSPM->BottomAxis(), xSpan}, std::pair{IMSPM->LeftAxis(), ySpan}}) {
    axis->SetMin(0);
    axis->SetMax(span > 0 ? span : 1);
    axis->Labels()->SetPrecision(span < 1 ? 1 : 0);
    axis->SetFrequency(span > 0 ? span / 10 : 0.1);
  }

  LBNumLayers->setText(QString::number(NumLayers));
  LBTopRsp->setText(QString::fromStdString(tomo::RspText(StartRsp)));
  LBBottomRsp->setText(QString::fromStdString(tomo::RspText(EndRsp)));
  FillChannelItems();
  CBCurrentLayer->clear();
  for (int i = 0; i < NumLayers; ++i) CBCurrentLayer->addItem(QString::number(i));
  CBCurrentLayer->setCurrentIndex(CurrentLayer);
  LBLayerRsp->setText(QString::asprintf("%.2f", LayerRsp(CurrentLayer)));

  LinesPerLayer = tomo::LinesPerLayer(Pattern, layer0.Width, layer0.Height);
  ProgressBar->setRange(0, NumLayers * LinesPerLayer);
  ProgressBar->setValue(0);
  PBRsp->setRange(platform::TruncToInt(EndRsp * 100), platform::TruncToInt(StartRsp * 100));
  PBRsp->setValue(PBRsp->maximum());
  LBElapsedTime->setText("00:00");
  LBTotalTime->setText("00:00");
  fullRedraws_ = 0;
  // Nothing of the new layers is scanned yet.
  progress_.Begin(Pattern, NumLayers);
  Redraw();

  // A fresh handle per run: lines still queued from an earlier run die with
  // the old one.
  handle_ = std::make_unique<platform::qt::WindowHandle>(this);
  Thread = new TScanTomographyThread();
  Thread->Scanning = HwScanning;
  Thread->Window = Handle();
  Thread->StartSetPoint = StartSetPoint;
  Thread->EndSetPoint = EndSetPoint;
  Thread->NumLayers = NumLayers;
  for (auto& layer : Layers) Thread->Layers.push_back(layer.get());
  Thread->Area = Area;
  Thread->Pattern = Pattern;
  Thread->Mode = Mode;
  Thread->Width = Shown->Width();
  Thread->Height = Shown->Height();
  Thread->Snapshot = snapshot;
  Thread->SetPriority(platform::ThreadPriority::Highest);
  Thread->SetOnTerminate([this](platform::Thread*) { ScanTerminated(); });
  if (FMain) FMain->AddViewerStop(this, [this] { StopAndWait(); });
  linkLossesAtStart_ = FMain ? FMain->LinkLosses() : 0;
  Idle = false;
  startTime_ = QDateTime::currentMSecsSinceEpoch();
  Thread->Resume();
  return true;
}

void TFViewTomography::StopScan() {
  if (!Thread) return;
  Thread->Terminate();
  if (!HwScanning) return;
  HwScanning->Stop();
  // The library clears its stop as the scan begins: a stop that came just
  // before is given again until the worker has ended.
  if (!Thread->Finished()) stopRepeat_.Arm([] {
      if (HwScanning) HwScanning->Stop();
    });
}

void TFViewTomography::ScanTerminated() {
  stopRepeat_.Disarm();
  // The worker's body is over; the lines reported are what it measured.
  progress_.End();
  // A stop asked for before the worker began skips its body altogether.
  const bool aborted = Thread && (Thread->Aborted || Thread->Terminated());
  // Ended by an error, or by the Stop that a lost link ran: failed, and the
  // library or the error box has said so.
  const bool linkCut = FMain && FMain->LinkLosses() != linkLossesAtStart_;
  const bool failed = platform::ReportRaised(Thread) || (Thread && Thread->Failed) || (aborted && linkCut);
  if (aborted && !failed)
    platform::MessageBox(Handle(), "Scan aborted!", "Scanning matrix", platform::BoxIcon::Information);
  else if (!failed && HwScanning && HwScanning->GetOutOfRange() == 0)
    platform::MessageBox(Handle(), "Complete!", "Scanning matrix", platform::BoxIcon::Information);
  // A refused or failed run measured nothing; a stopped one is kept as the
  // option says, but only when a line came: before it, the layers hold
  // nothing measured.
  const bool keep =
      !failed && (!aborted || (ProgramOptions && ProgramOptions->SaveOriginalData && linesReceived_ > 0));
  TSPMData* topography = Layers.empty() ? nullptr : Layers[CurrentLayer]->FindByName("Topography");
  delete Thread;
  Thread = nullptr;
  if (topography && keep && FMain && FMain->Container && FMain->UseContainer) {
    // The run ends when its last layer is in the container; until then the
    // layers stay as they are and no other run begins.
    handOverSize_ = topography;
    handedOver_ = 0;
    ProgressBar->setRange(0, static_cast<int>(Layers.size()));
    ProgressBar->setValue(0);
    HandOverLayers();
    return;
  }
  EndRun(false);
}

void TFViewTomography::HandOverLayers() {
  // Thousands of layers take seconds: a share at a time, and the program
  // serves the operator between the shares.
  constexpr int64_t kShareMs = 40;
  const int64_t start = QDateTime::currentMSecsSinceEpoch();
  while (handedOver_ < Layers.size()) {
    // What the container could not take, this window alone still holds; one
    // box says so, not one for each layer.
    if (!FMain->Container->AddScanItem(*Layers[handedOver_], IMSPM->GetDataBitmap(), handOverSize_)) {
      EndRun(true);
      return;
    }
    ProgressBar->setValue(static_cast<int>(++handedOver_));
    if (QDateTime::currentMSecsSinceEpoch() - start >= kShareMs) break;
  }
  if (handedOver_ < Layers.size())
    QTimer::singleShot(0, this, [this] { HandOverLayers(); });
  else
    EndRun(false);
}

void TFViewTomography::EndRun(bool keepWindow) {
  handOverSize_ = nullptr;
  Idle = true;
  if (!FMain) return;
  FMain->RemoveViewerStop(this);
  FMain->TaskEnded(this);
  if (keepWindow) FMain->KeepViewer(this);
}

bool TFViewTomography::event(QEvent* event) {
  if (event->type() == platform::qt::WindowMessageEvent::EventType()) {
    auto* message = static_cast<platform::qt::WindowMessageEvent*>(event);
    switch (message->message) {
      case platform::WM_SCAN_LINE:
        ScanLine(static_cast<int>(message->wParam), static_cast<int>(message->lParam));
        break;
      case platform::WM_VIEW2D_CLOSED:
        if (!freeing_) std::erase(Views, reinterpret_cast<TFView2D*>(message->wParam));
        break;
      case platform::WM_TOMO_PROFILE_CLOSED:
        if (!freeing_) std::erase(Profiles, reinterpret_cast<TFViewTomographyProfile*>(message->wParam));
        break;
      default:
        break;
    }
    return true;
  }
  return QWidget::event(event);
}

void TFViewTomography::ScanLine(int line, int layer) {
  if (layer < 0 || layer >= static_cast<int>(Layers.size())) return;
  progress_.Report(line, layer);
  ++linesReceived_;
  const int previous = Line;
  Line = line;
  const double factor = tomo::ProgressFactor(line, layer, LinesPerLayer, NumLayers);
  const int64_t elapsed = QDateTime::currentMSecsSinceEpoch() - startTime_;
  LBElapsedTime->setText(QString::fromStdString(tomo::MinutesSeconds(elapsed)));
  LBTotalTime->setText(QString::fromStdString(tomo::MinutesSeconds(static_cast<int64_t>(elapsed * factor))));
  ProgressBar->setValue(ProgressBar->value() + 1);
  PBRsp->setValue(platform::TruncToInt(LayerRsp(layer) * 100));
  if (CBSyncImage->isChecked()) {
    CBCurrentLayer->setCurrentIndex(layer);
    CBCurrentLayerChange();
  } else if (layer == CurrentLayer) {
    DrawLines(previous, line);
  }
  for (TFView2D* view : Views)
    if (view->Layer == layer) {
      view->Line = line;
      view->Update();
    }
  for (TFViewTomographyProfile* profile : Profiles) profile->LineUpdate(line, layer);
}

void TFViewTomography::CBCurrentLayerChange() {
  const int index = CBCurrentLayer->currentIndex();
  if (index < 0 || index >= static_cast<int>(Layers.size()) || !Shown) return;
  TSPMData* channel = Layers[index]->FindByName(Shown->Name);
  if (!channel) return;
  CurrentLayer = index;
  Shown = channel;
  LBLayerRsp->setText(QString::asprintf("%.2f", LayerRsp(CurrentLayer)));
  Redraw();
}

void TFViewTomography::SelectChannel(const std::string& name) {
  if (!Shown || name == Shown->Name || Layers.empty()) return;
  TSPMData* channel = Layers[CurrentLayer]->FindByName(name);
  if (!channel) return;
  Shown = channel;
  ShowChannelTitles();
  Redraw();
}

void TFViewTomography::ShowChannelTitles() {
  setWindowTitle(QString::fromStdString(std::string(kCaption) + " (" + Shown->Name + ")"));
  KvPaletteBar->Title()->SetText(Shown->ZUnit.empty() ? "Z" : "Z, " + Shown->ZUnit);
}

void TFViewTomography::FillChannelItems() {
  for (QAction* item : channelItems_) delete item;
  channelItems_.clear();
  if (Layers.empty()) return;
  TAFMData& layer = *Layers[CurrentLayer];
  for (int i = 0; i < layer.Count(); ++i) {
    const std::string name = layer.Channel(i)->Name;
    channelItems_.push_back(PMSelect->addAction(QString::fromStdString(name), this, [this, name] { SelectChannel(name); }));
  }
}

void TFViewTomography::ShowRange() {
  KvC::TKvChartAxis* axis = KvPaletteBar->RightAxis();
  const double scale = Shown ? Shown->ZScale : 1.0;
  const double low = Min * scale, high = Max * scale;
  axis->SetMin(low);
  axis->SetMax(high > low ? high : low + 1);
  axis->SetFrequency(high > low ? (high - low) / 10 : 0.1);
  KvPaletteBar->Display();
}

void TFViewTomography::FinishedLines(int& first, int& last) const {
  progress_.Finished(CurrentLayer, tomo::LinesPerLayer(Pattern, Shown->Width(), Shown->Height()), first, last);
}

void TFViewTomography::Redraw() {
  if (!Shown) return;
  int finishedFirst = 0, finishedLast = 0;
  FinishedLines(finishedFirst, finishedLast);
  rangeValid_ = ScannedRange(*Shown, Pattern, Line, finishedFirst, finishedLast, Min, Max);
  ShowRange();
  ShowFinishedLines(IMSPM, *Shown, Pattern, finishedFirst, finishedLast);
  IMSPM->Display();
  drawnLine_ = Line;
  ++fullRedraws_;
}

void TFViewTomography::DrawLines(int previousLine, int line) {
  if (!Shown) return;
  TChannelLock lock(*Shown);
  const int32_t* values = Shown->Values();
  if (!values) return;
  const int width = Shown->Width(), height = Shown->Height();
  const bool rows = Pattern % 2 == 0;
  // The worker is filling the next line now: the lines it is not done with
  // stay white and unread.
  int finishedFirst = 0, finishedLast = 0;
  FinishedLines(finishedFirst, finishedLast);
  // The lines whose state may have changed between the two reports.
  const int from = std::max(finishedFirst, std::min({previousLine, line, drawnLine_}) - 1);
  const int to = std::min(finishedLast - 1, std::max({previousLine, line, drawnLine_}));
  bool wider = false;
  for (int l = from; l <= to; ++l) {
    const int count = rows ? width : height;
    for (int i = 0; i < count; ++i) {
      const int x = rows ? i : l, y = rows ? l : i;
      if (!tomo::InScannedPart(Pattern, line, x, y)) break;
      const int32_t v = values[static_cast<std::size_t>(y) * width + x];
      // The first scanned line sets the range on its own.
      const bool empty = !rangeValid_;
      if (empty || v < Min || v > Max) {
        rangeValid_ = true;
        Min = empty ? v : std::min(Min, v);
        Max = empty ? v : std::max(Max, v);
        wider = true;
      }
    }
  }
  if (wider) {
    // The colours of every drawn point move with the range.
    ShowRange();
    ShowFinishedLines(IMSPM, *Shown, Pattern, finishedFirst, finishedLast);
    ++fullRedraws_;
  } else {
    for (int l = from; l <= to; ++l) {
      if (rows)
        IMSPM->UpdateDataRow(values, width, height, l);
      else
        IMSPM->UpdateDataColumn(values, width, height, l);
    }
  }
  drawnLine_ = line;
  IMSPM->Display();
}

void TFViewTomography::IMSPMGetValueColor(int x, int y, int value, uint8_t& r, uint8_t& g, uint8_t& b) const {
  if (!tomo::InScannedPart(Pattern, Line, x, y)) {
    r = g = b = 255;
    return;
  }
  const double span = Max == Min ? 1.0 : static_cast<double>(Max) - Min;
  LevelColorBytes((value - static_cast<double>(Min)) / span, r, g, b);
}

void TFViewTomography::SBUseAreaBackgroundClick() {
  if (!FMovement || !Shown) return;
  KvC::TBitmap* bitmap = IMSPM->GetDataBitmap();
  const int width = Shown->Width(), height = Shown->Height();
  if (bitmap->Width() != width || bitmap->Height() != height || width <= 0 || height <= 0) return;
  const bool rows = Pattern % 2 == 0;
  int first = 0, last = 0;
  tomo::ScannedLines(Pattern, Line, rows ? height : width, first, last);
  if (last <= first) return;
  QRect part = rows ? QRect(0, first, width, last - first) : QRect(first, 0, last - first, height);
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), bitmap->ScanLine(y), static_cast<std::size_t>(width) * 3);
  const QImage cut = image.copy(part);
  TDacRect rect = Area;
  const double w = Area.Width(), h = Area.Height();
  if (rows) {
    rect.Top = Area.Top + platform::TruncToInt(h * first / height);
    rect.Bottom = Area.Top + platform::TruncToInt(h * last / height);
  } else {
    rect.Left = Area.Left + platform::TruncToInt(w * first / width);
    rect.Right = Area.Left + platform::TruncToInt(w * last / width);
  }
  FMovement->SetBackground(&cut, rect);
}

TFView2D* TFViewTomography::MINewWindowClick() {
  if (!Shown || !FMain) return nullptr;
  auto* view = new TFView2D(Handle());
  view->NumLayers = NumLayers;
  view->Pattern = Pattern;
  view->Layer = CurrentLayer;
  view->ChannelName = Shown->Name;
  view->Line = Line;
  view->SetLayers(&Layers);
  view->SetProgress(&progress_);
  view->Update();
  QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(view);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->resize(440, 400);
  frame->show();
  Views.push_back(view);
  return view;
}

TFViewTomographyProfile* TFViewTomography::MINewProfileClick() {
  if (!Shown || !FMain) return nullptr;
  auto* profile = new TFViewTomographyProfile(Handle());
  profile->NumLayers = NumLayers;
  profile->ChannelName = Shown->Name;
  profile->SetLayers(&Layers);
  // Only the layers that have measured line Line are cut, while the run goes
  // on and after a stop; none leaves the frame empty.
  profile->LineUpdate(Line, std::min(CurrentLayer, progress_.LastLayerAt(Line, NumLayers)));
  QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(profile);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->resize(500, 340);
  frame->show();
  Profiles.push_back(profile);
  return profile;
}

void TFViewTomography::Save() {
  // The library writes the layers until the run has ended.
  if (!Idle) {
    platform::MessageBox(Handle(), "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    return;
  }
  if (!HwConnect || Layers.empty()) return;
  platform::qt::SaveFileDialog dialog(this, {{"Maltilayer file list (*.lst)", "*.lst", "lst"}});
  // The layer files are named from the list and replaced with it.
  dialog.Targets = [this](const std::string& list, int) {
    std::vector<std::string> files{list};
    for (int i = 0; i < static_cast<int>(Layers.size()); ++i)
      if (Layers[i]) files.push_back(tomo::LayerFileName(tomo::ListBase(list), i));
    return files;
  };
  std::string name;
  int filter = 1;
  if (!dialog.Execute(name, filter)) return;
  const std::string base = tomo::ListBase(name);
  platform::AtomicFile list;
  // Nothing of the run is written when its list cannot be.
  if (!list.Open(name)) {
    ReportFailedSaves({name});
    return;
  }
  std::string text;
  std::vector<std::string> failed;
  std::vector<int> written;
  for (int i = 0; i < static_cast<int>(Layers.size()); ++i) {
    if (!Layers[i]) continue;
    const std::string file = tomo::LayerFileName(base, i);
    // The channel headers carry each channel's own range, which nothing
    // computes while the layers are scanned.
    for (int c = 0; c < Layers[i]->Count(); ++c) Layers[i]->Channel(c)->UpdateMinMax();
    // The list names only what was written: a line for a failed layer would
    // point at an older file of that name, or at none.
    if (!Layers[i]->SaveToFile(file)) {
      failed.push_back(file);
      continue;
    }
    text += tomo::ListLine(file, LayerRsp(i));
    written.push_back(i);
  }
  // A list of no layer would replace an earlier one that names files
  // still on disk: it stays as it was.
  if (text.empty()) {
    list.Discard();
  } else if (!list.Write(text.data(), text.size()) || !list.Commit()) {
    // The layer files are in place already: an earlier list of this name
    // now labels them with its own Rsp, so the box says where the run is.
    failed.push_back(name);
    ReportFailedSaves(failed, "The list was not written; the layers of this run are in " +
                                  tomo::LayerFilesText(base, written) + ".");
    return;
  }
  ReportFailedSaves(failed);
}

void TFViewTomography::closeEvent(QCloseEvent* event) {
  if (!Idle) {
    platform::MessageBox(Handle(), "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    event->ignore();
    return;
  }
  event->accept();
}

void TFViewTomography::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  KeepImageProportions(this, IMSPM, Shown, adjusting_);
}

// ---------------------------------------------------------------- wiring

void InstallTomographyViewer(TFMain* main) {
  if (!main) return;
  main->AskTomographyParams = [](TFMain::TTomographyRequest& request) {
    TTomographyAnswer answer;
    if (!AskTomographyParameters(FMain, answer)) return false;
    request.StartRatio = answer.StartRsp;
    request.EndRatio = answer.EndRsp;
    request.Layers = answer.Layers;
    return true;
  };
  main->TomographyViewer.Start = [](QWidget* reuse) -> QWidget* {
    auto* viewer = qobject_cast<TFViewTomography*>(reuse);
    const bool created = !viewer;
    if (created) {
      viewer = new TFViewTomography();
      const QSize designed = viewer->size();
      QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(
          viewer, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
      frame->setAttribute(Qt::WA_DeleteOnClose);
      FitFrameToClient(frame, designed);
    }
    // The Rsp of the layers a reused viewer holds follow these: a run that
    // does not start leaves them as they were.
    const double startRsp = viewer->StartRsp, endRsp = viewer->EndRsp;
    const int layers = viewer->NumLayers;
    viewer->StartRsp = FMain->TomographyRequest.StartRatio;
    viewer->EndRsp = FMain->TomographyRequest.EndRatio;
    viewer->NumLayers = FMain->TomographyRequest.Layers;
    // A run that cannot start opens no window.
    if (viewer->Start()) {
      viewer->show();
      return viewer;
    }
    viewer->StartRsp = startRsp;
    viewer->EndRsp = endRsp;
    viewer->NumLayers = layers;
    if (created) {
      if (auto* frame = qobject_cast<QMdiSubWindow*>(viewer->parentWidget())) delete frame;
      else delete viewer;
    }
    return nullptr;
  };
  main->TomographyViewer.Stop = [](QWidget* viewer) {
    if (auto* tomography = qobject_cast<TFViewTomography*>(viewer)) tomography->StopScan();
  };
}
