#pragma once
// The AFD task ("Dynamic Force spectroscopy"): the parameter dialog that
// chooses the distance rows, the worker that programs the library's AFD
// object and blocks in its sweep, and the viewer that draws the amplitude
// and phase maps row by row and hands the result to the container.
#include <QDialog>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/data/AFMData.h"
#include "app/measure/StopRepeat.h"
#include "components/KvCanvas.h"
#include "device/KelvoInterfaces.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TFMain;
namespace KvC {
class TKvChart;
class TKvEdit;
class TKvImage;
class TKvLineSeries;
class TKvRotateLabel;
}  // namespace KvC
namespace platform::qt {
class WindowHandle;
}

// What the dialog's OK gave the viewer: in tube mode the two Z codes sent,
// in drive mode 0 and the motor steps of all rows (beyond 32 bits at most).
struct TAFDRows {
  int Rows = 0;
  int64_t DistanceStart = 0;
  int64_t DistanceEnd = 0;
};

class TFAFDParam : public QDialog {
  Q_OBJECT

 public:
  explicit TFAFDParam(QWidget* parent = nullptr);

  bool Approach = true;
  TAFDRows Result;

  void EDDistance1EnterValue();
  void SBPiezotubeDirClick(bool fromButton);
  void EDDriveStepEnterValue();
  void BBOK1Click();
  void BBOK2Click();

  QTabWidget* PageControl = nullptr;
  KvC::TKvEdit *EDDistance1 = nullptr, *EDDistance2 = nullptr, *EDNumPoints1 = nullptr;
  KvC::TKvEdit *EDNumPoints2 = nullptr, *EDDriveStep = nullptr;
  QLabel *STFullLength1 = nullptr, *STFullLength2 = nullptr, *STDriveStepNm = nullptr;
  QToolButton *SBPiezotubeDir = nullptr, *SBApproachTo = nullptr, *SBApproachFrom = nullptr;
  QPushButton *BBOK1 = nullptr, *BBOK2 = nullptr;

 private:
  // The arrow and the hint of the direction in `Approach`.
  void ShowDirection();
  int Value(QLineEdit* edit) const;
  // Z's range in nm, which the distances are typed in; throws
  // platform::ConvertError when the calibration's cell is no number.
  int32_t ZRange() const;
  // The code of an edit's distance shown as its figure; none, and the text
  // left as typed, when the text is no distance within Z's range.
  std::optional<uint16_t> ShowDistance(KvC::TKvEdit* edit, int32_t range);
  // What OK takes from an edit, or a box that says why not, the edit then
  // holding the focus: a Z code, or a whole number within least..65535.
  std::optional<uint16_t> TakeDistance(KvC::TKvEdit* edit, int32_t range);
  std::optional<int> TakeCount(KvC::TKvEdit* edit, int least);
  void Refuse(KvC::TKvEdit* edit, const std::string& why);
};

class TAFDThread : public platform::Thread {
 public:
  TAFDThread(IAFDAnalysis* afd, HWND window, uint32_t startCode, uint32_t endCode, int freqPoints,
             TSPMData* amplitude, TSPMData* phase, uint16_t x, uint16_t y);
  ~TAFDThread() override;

  // Whether the sweep was begun: a thread ended before that measured nothing.
  bool Began() const { return began_; }

 protected:
  void Execute() override;

 private:
  std::atomic<bool> began_{false};
  IAFDAnalysis* afd_;
  HWND window_;
  uint32_t startCode_, endCode_;
  // The width the matrices were made with; the sweep window may change its
  // own count while this runs.
  int freqPoints_;
  TSPMData *amplitude_, *phase_;
  uint16_t x_, y_;
};

class TFViewAFD : public QWidget {
  Q_OBJECT

 public:
  explicit TFViewAFD(QWidget* parent = nullptr);
  ~TFViewAFD() override;

  // The main window's AFD start: restarts `reuse` or makes a viewer.
  static void InstallTaskViewer(TFMain* main);

  // Shows the parameter dialog and starts a run; false when cancelled.
  bool FormCreate();
  bool Restart() { return FormCreate(); }
  void Save();
  void StopAndWait();
  // The main window's Stop: the worker ends before its sweep when it has
  // not begun it yet, and the library ends the sweep that runs.
  void StopRun();

  bool Running = false;
  std::unique_ptr<TAFMData> Data;
  TSPMData* Amplitude = nullptr;
  TSPMData* Phase = nullptr;
  KvC::TBitmap AmplitudeMap, PhaseMap;
  int FreqPoints = 0, Rows = 0, Row = 0;
  // Rows reported by the library in this run.
  int RowsReceived = 0;
  int64_t DistanceStart = 0, DistanceEnd = 0;
  uint32_t StartCode = 0, EndCode = 0;
  double XStep = 0, YStep = 0;
  // The run's result from the library: 1 refused, failed or link lost.
  int Result = 0;

  // Tests answer the dialog here; by default it is shown modally.
  std::function<int(TFAFDParam& dialog)> ExecuteParams;
  std::function<bool(std::string& fileName, int& filter)> ExecuteSaveDialog;

  KvC::TKvImage* IMAFD = nullptr;
  KvC::TKvImage* IMPos = nullptr;
  QLabel *LBAFD = nullptr, *LBPhFD = nullptr;
  KvC::TKvRotateLabel* LBDistance = nullptr;
  KvC::TKvRotateLabel* LBMax = nullptr;
  KvC::TKvChart* CHProfile = nullptr;
  KvC::TKvLineSeries *Series1 = nullptr, *Series2 = nullptr;
  QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
  QWidget* Panel1 = nullptr;
  QLabel* ProgressAni = nullptr;
  QLabel* STProgress = nullptr;

  void LineDone(int row);
  void ThreadTerminated();
  void DrawPosition(int b, int n);
  void DrawMaps();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  void StartAnalysis();
  void DrawRow(KvC::TBitmap& bitmap, TSPMData& channel, int row);
  void CopyMaps();

  std::unique_ptr<platform::qt::WindowHandle> handle_;
  std::unique_ptr<TAFDThread> thread_;
  QTimer* animation_ = nullptr;
  int frame_ = 0;
  TStopRepeat stopRepeat_;
};
