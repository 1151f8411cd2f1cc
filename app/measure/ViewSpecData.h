#pragma once
// Spectroscopy in a point: the worker that makes the library's one blocking
// measurement call, and the MDI viewer that starts it, receives the curves
// when the library has read them back, draws them and saves them.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/data/SpecData.h"
#include "app/measure/StopRepeat.h"
#include "device/KelvoInterfaces.h"
#include "platform/Thread.h"

class QCheckBox;
class QFrame;
class QLabel;
class TFMain;

namespace KvC {
class TKvChart;
class TKvLineSeries;
}  // namespace KvC
namespace platform::qt {
class WindowHandle;
}

// Everything the measurement takes, read from the settings window, the scan
// area and the control panel before anything starts.
struct TSpecPointParams {
  uint16_t X = 0;
  uint16_t Y = 0;
  int32_t Top = 0;
  int32_t Bottom = 0;
  int32_t Points = 0;
  int32_t Measurements = 0;
  int32_t StepMove = 0;
  int32_t Type = 0;
  TModeAFM Mode = mdStatic;
};

// Reads the parameters; false (after the box) when a settings cell does not
// convert or a count is out of range.
bool ReadSpecPointParams(TSpecPointParams& params);

class TSpecPointThread : public platform::Thread {
 public:
  TSpecPointThread(HWND window, const TSpecPointParams& params, tarndata::TSpecData* data);
  ~TSpecPointThread() override;
  bool Done() const { return done_; }
  // The library refused the curve or lost the link on the way, without a
  // stop being asked: nothing was measured.
  bool Failed() const { return ReturnValue() != 0 && !Terminated(); }

 protected:
  void Execute() override;

 private:
  HWND window_;
  TSpecPointParams params_;
  tarndata::TSpecData* data_;
  std::atomic<bool> done_{false};
};

class TFViewSpecData : public QWidget {
  Q_OBJECT

 public:
  explicit TFViewSpecData(QWidget* parent = nullptr);
  ~TFViewSpecData() override;

  // Starts a measurement with the given parameters.
  void FormCreate(const TSpecPointParams& params);
  // Stops a running measurement and frees the record; `destroying` also
  // clears the main window's pointer.
  void FormDestroy(bool destroying);
  void Restart(const TSpecPointParams& params);
  // How the main window's start action makes or restarts this viewer.
  static void InstallTaskViewer(TFMain* main);

  // The settings window's bounds as they change, as codes of the measurement;
  // only those of this curve's type, and for Set-point of its mode group.
  void SetTopMarker(int32_t code);
  void SetBottomMarker(int32_t code);
  void Save();
  // Filter 1 the text table, 2 a bitmap of the chart. False when nothing
  // could be written.
  bool SaveToFile(const std::string& fileName, int filterIndex);
  void CurvesDone();
  void ThreadTerminated();
  // The main window's Stop: the worker ends before its call when it has not
  // made it yet, and the library ends the curve that runs.
  void StopMeasurement();

  tarndata::TSpecData* Data() const { return data_.get(); }
  KvC::TKvChart* Chart() const { return IMSpec; }
  // The calibration's scales now; throws platform::ConvertError for a range
  // cell that does not convert.
  tarndata::TSpecScales Scales() const;

  TModeAFM Mode = mdStatic;
  int32_t Type = 0;
  bool Finished = true;
  int32_t TopMarker = 0;
  int32_t BottomMarker = 0;

 public slots:
  void CBAutoSizeClick();
  void CBShowRangeClick();
  void CBLegendClick();
  void CBMarksClick();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool MarksTheSettingsBounds() const;
  void DrawCurves();
  void SetFixedRanges();
  void PlaceLegend();
  void StopAndWait();

  KvC::TKvChart* IMSpec = nullptr;
  KvC::TKvLineSeries* series_[4] = {};
  QCheckBox* CBAutoSize = nullptr;
  QCheckBox* CBShowRange = nullptr;
  QCheckBox* CBLegend = nullptr;
  QCheckBox* CBMarks = nullptr;
  QFrame* PanelLegend = nullptr;
  QLabel* LBLegend[4] = {};
  QLabel* legendSquares_[4] = {};
  std::unique_ptr<tarndata::TSpecData> data_;
  std::unique_ptr<TSpecPointThread> thread_;
  // One handle per run: a message of an earlier run dies with its handle.
  std::unique_ptr<platform::qt::WindowHandle> handle_;
  bool curvesArrived_ = false;
  // The scale the drawn curves were placed with; none until they are.
  std::optional<double> positionScale_;
  TStopRepeat stopRepeat_;
  // The main window's count of lost links when this run began.
  uint64_t linkLossesAtStart_ = 0;
};

