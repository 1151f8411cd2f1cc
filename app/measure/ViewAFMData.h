#pragma once
// The window of a matrix scan. A scanning viewer builds the channel set of
// the current mode, starts the scan worker, and on every finished line
// corrects that line, draws it and feeds its profile and copy windows; when
// the worker ends it reports the result and hands the channels to the
// result container. The same window shows data without scanning: as a copy
// of a scanning viewer, and as a view of a container item.
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/AFMData.h"
#include "app/measure/RunIn.h"
#include "app/measure/StopRepeat.h"
#include "device/KelvoInterfaces.h"

class QLabel;
class QMenu;
class QAction;
class QScrollArea;
class QStatusBar;
class QPushButton;
class TFMain;
class TFViewProfile;
class TScanMatrixThread;
struct TSaveChoice;
struct TScanThreadState;
namespace KvC {
class TBitmap;
class TKvImage;
}  // namespace KvC
namespace platform::qt {
class WindowHandle;
}

// What a scan takes from the panels when it starts.
struct TScanSetup {
  int32_t NumPointX = 0;
  int32_t NumPointY = 0;
  TScanArea Area;
  int32_t Pattern = 0;
  uint16_t PointDelay = 0;
  int32_t RunInCount = 0;
  TModeAFM Mode = mdStatic;
  bool TwoPass = false;
  double LiftStart = 0;  // nm
  double LiftEnd = 0;
  int32_t LiftStartCode = 0;
  int32_t LiftEndCode = 0;
  bool CollectBackward = false;
  bool UseRspControl = false;
  int32_t LoadStart = 0;
  int32_t LoadEnd = 0;
  // The mode's set-point range, which the load control's ends must keep to.
  int32_t SetPointMin = 0;
  int32_t SetPointMax = 65535;
};

// The setup from the panels; throws platform::ConvertError (with the text to
// show) when a value cannot start a scan.
TScanSetup TakeScanSetup();
// Empty when the setup can start a scan, else why not.
std::string CheckScanSetup(const TScanSetup& setup);
// As CheckScanSetup, and first whether there is a scanning object at all.
std::string ScanStartProblem(const TScanSetup& setup);

class TFViewAFMData : public QWidget {
  Q_OBJECT

 public:
  // `data` null: a scanning viewer. `owner` a scanning viewer: a copy on its
  // data; otherwise (the main window) a view that owns `data`.
  TFViewAFMData(QWidget* owner, TAFMData* data);
  ~TFViewAFMData() override;

  // A scanning viewer starts its scan with `setup`; false when it could not.
  bool FormCreate(const TScanSetup* setup = nullptr);
  void FormDestroy(bool windowGoing);
  // A new scan in this window; false when it could not start.
  bool Restart(const TScanSetup& setup);
  void StopScan();
  void Save();

  void LineDone(int64_t line);
  void ScanTerminated();
  void MIRefreshClick();
  void MINewWindowClick();
  TFViewProfile* MINewProfileClick();
  void ChannelClick(const std::string& name);
  void SBBackgroundImageClick();
  void Refresh(bool draw);

  void ProfileDestroyed(TFViewProfile* profile);
  void CopyDestroyed(TFViewAFMData* copy);
  // Whether closing is allowed now; shows "Process not stopped!" when not.
  bool CanClose();

  // The main window's kind for Scan Matrix and Stop.
  static void InstallTaskViewer(TFMain* main);

  bool NewScan = false;
  bool FromContainer = false;
  bool Finished = false;
  int32_t Line = 0;
  int64_t LinesReceived = 0;
  std::chrono::steady_clock::time_point StartTime;
  int64_t LastLineTicks = 0;
  int32_t Pattern = 0;
  TModeAFM Mode = mdStatic;
  bool TwoPass = false;
  int32_t LiftStartCode = 0;
  int32_t LiftEndCode = 0;
  TAFMData* Data = nullptr;
  std::unique_ptr<TAFMData> RawData;
  TSPMData* Shown = nullptr;
  std::unique_ptr<KvC::TBitmap> Picture;
  std::unique_ptr<KvC::TBitmap> ScaleBar;
  TScanArea Area;
  TDeviceStatus* Status = nullptr;
  std::vector<TFViewProfile*> Profiles;
  std::vector<TFViewAFMData*> Copies;
  // How the last run ended; outlives the worker.
  std::shared_ptr<TScanThreadState> RunState;

  KvC::TKvImage* IMSPM = nullptr;
  QScrollArea* ScrollBox = nullptr;
  QWidget* Panel1 = nullptr;
  QStatusBar* StatusBar = nullptr;
  QLabel *LLine = nullptr, *LBDelay = nullptr, *LBElapsedTime = nullptr, *LBTotalTime = nullptr;
  QLabel *LBLineTime = nullptr, *LBNumReads = nullptr;
  QPushButton* SBBackgroundImage = nullptr;
  QMenu* PMSelect = nullptr;
  QAction *MIRefresh = nullptr, *MINewWindow = nullptr, *MINewProfile = nullptr, *MISeparator2 = nullptr;
  // Runs the save dialog; false when cancelled. Tests answer it here.
  std::function<bool(TSaveChoice&)> ExecuteSaveDialog;

  // Layout of the picture on the image.
  static constexpr int kX0 = 50;
  static constexpr int kY0 = 20;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool StartScan(const TScanSetup& setup);
  void CommonSteps();
  void ShowData();
  void DrawLine(int32_t line);
  void PaintPixel(int row, int col, int32_t value, int32_t lo, int32_t hi);
  void RedrawAll();
  void DrawAxes(bool zOnly);
  void PaintScaleBar();
  void AddToContainer();
  void WaitForWorker();
  TFViewAFMData* OwnerViewer() const;
  void ChannelItems();
  // Backward channels: the library's own settings decide whether it runs the
  // backward pass, so they start marked with a value it never writes, and
  // the first line tells whether it filled them.
  void CheckBackwardFilled(int32_t line);
  void DropBackward();
  void ClearBackwardMarks();
  bool backwardUnconfirmed_ = false;
  bool sayBackwardDropped_ = false;
  // Dropped channels stay alive until the worker, which holds them locked,
  // has ended.
  std::vector<std::unique_ptr<TSPMData>> dropped_;

  QWidget* owner_ = nullptr;
  TScanMatrixThread* thread_ = nullptr;
  std::unique_ptr<platform::qt::WindowHandle> handle_;
  std::unique_ptr<TAFMData> ownedData_;
  // Line messages belong to the run of this number; older ones are dropped.
  uint64_t run_ = 0;
  TStopRepeat stopRepeat_;
  // The main window's count of lost links when this run began.
  uint64_t linkLossesAtStart_ = 0;
};
