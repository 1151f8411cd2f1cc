#pragma once
// The multilayer scan: its worker, and the viewer that starts it, shows the
// layers while their lines arrive, hands them to the result container and
// saves them as a list of layer files.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/control/MovementGeometry.h"
#include "app/control/ScanSnapshot.h"
#include "app/measure/RunIn.h"
#include "app/measure/StopRepeat.h"
#include "app/measure/TomographyRules.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QProgressBar;
class QToolButton;
class TAFMData;
class TSPMData;
class IScanning;
class TFView2D;
class TFViewTomographyProfile;
namespace KvC {
class TKvMatrixImage;
class TKvPaletteBar;
}  // namespace KvC
namespace platform::qt {
class WindowHandle;
}

class TScanTomographyThread : public platform::Thread {
 public:
  TScanTomographyThread();
  ~TScanTomographyThread() override;

  IScanning* Scanning = nullptr;
  platform::HWND Window = nullptr;
  uint16_t StartSetPoint = 0;
  uint16_t EndSetPoint = 0;
  int NumLayers = 0;
  std::vector<TAFMData*> Layers;
  TDacRect Area;
  int32_t Pattern = 0;
  int32_t Mode = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  TScanSnapshot Snapshot;

  // Termination had been asked for when the scan call returned.
  std::atomic<bool> Aborted{false};
  // The library refused the run, or its link failed during it.
  std::atomic<bool> Failed{false};
  int32_t RunInDone() const { return runIn_.Done(); }

 protected:
  void Execute() override;

 private:
  TRunIn MakeRunIn();
  TRunIn runIn_;
};

class TFViewTomography : public QWidget {
  Q_OBJECT

 public:
  explicit TFViewTomography(QWidget* parent = nullptr);
  ~TFViewTomography() override;

  // Starts a run with StartRsp, EndRsp and NumLayers; false when nothing was
  // started (a run still going, or a layer without channels).
  bool Start();
  // The main window's Stop: the run ends and reports through its end handler.
  void StopScan();
  void Save();
  // The Rsp of layer i of this run.
  double LayerRsp(int layer) const;

  double StartRsp = 1;
  double EndRsp = 1;
  int NumLayers = 0;
  uint16_t StartSetPoint = 0;
  uint16_t EndSetPoint = 0;
  std::vector<std::unique_ptr<TAFMData>> Layers;
  TSPMData* Shown = nullptr;
  int CurrentLayer = 0;
  int Line = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  int LinesPerLayer = 0;
  int32_t Mode = 0;
  TDacRect Area;
  int32_t Pattern = 0;
  bool Idle = true;
  TScanTomographyThread* Thread = nullptr;
  std::vector<TFView2D*> Views;
  std::vector<TFViewTomographyProfile*> Profiles;

  KvC::TKvMatrixImage* IMSPM = nullptr;
  KvC::TKvPaletteBar* KvPaletteBar = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QComboBox* CBCurrentLayer = nullptr;
  QLabel* LBNumLayers = nullptr;
  QCheckBox* CBSyncImage = nullptr;
  QLabel* LBLayerRsp = nullptr;
  QProgressBar* PBRsp = nullptr;
  QLabel* LBTopRsp = nullptr;
  QLabel* LBBottomRsp = nullptr;
  QToolButton* SBUseAreaBackground = nullptr;
  QLabel* LBElapsedTime = nullptr;
  QLabel* LBTotalTime = nullptr;
  QMenu* PMSelect = nullptr;
  QAction* MINewWindow = nullptr;
  QAction* MINewProfile = nullptr;

  // Handlers, public so that tests drive them as the user would.
  void ScanLine(int line, int layer);
  void CBCurrentLayerChange();
  void SelectChannel(const std::string& name);
  TFView2D* MINewWindowClick();
  TFViewTomographyProfile* MINewProfileClick();
  void SBUseAreaBackgroundClick();
  platform::HWND Handle() const;
  // Whether the image has been mapped whole since the run started.
  int FullRedraws() const { return fullRedraws_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ScanTerminated();
  // False, said in a box, when NumLayers layers of the snapshot's size
  // cannot be held.
  bool LayersFit(const TScanSnapshot& snapshot, int32_t mode) const;
  // Hands the next share of the layers to the container, and comes back
  // for the rest once the program has served its events.
  void HandOverLayers();
  // The run is over: the viewer is idle and the task ends; `keepWindow`
  // when the container did not take every layer.
  void EndRun(bool keepWindow);
  void FreeLayers();
  void Redraw();
  void DrawLines(int previousLine, int line);
  void ShowRange();
  void ShowChannelTitles();
  void FillChannelItems();
  void StopAndWait();
  void FinishedLines(int& first, int& last) const;
  void IMSPMGetValueColor(int x, int y, int value, uint8_t& r, uint8_t& g, uint8_t& b) const;

  std::unique_ptr<platform::qt::WindowHandle> handle_;
  int64_t startTime_ = 0;
  int fullRedraws_ = 0;
  int drawnLine_ = 0;
  // Which lines of each layer the worker is done with: only those are read.
  tomo::TLayerProgress progress_;
  TStopRepeat stopRepeat_;
  // The main window's count of lost links when this run began.
  uint64_t linkLossesAtStart_ = 0;
  // Lines of this run reported, of any layer.
  int linesReceived_ = 0;
  bool freeing_ = false;
  // While the layers go into the container: the channel the items' size is
  // taken from, and how many are in.
  TSPMData* handOverSize_ = nullptr;
  std::size_t handedOver_ = 0;
  bool rangeValid_ = false;
  std::vector<QAction*> channelItems_;
  bool adjusting_ = false;
};

class TFMain;
// Installs the multilayer dialog and viewer in the main window's start and
// Stop hooks; run while the main window builds its actions.
void InstallTomographyViewer(TFMain* main);
