#pragma once
// The tool window "Frequency Sweep": steps the oscillator through a range,
// draws amplitude and phase as they arrive, puts the cursor on the
// resonance and shows its frequency, amplitude and Q factor. A narrower
// range around the cursor can be swept next; every sweep goes onto a
// zoom-out stack. The arithmetic is in SweepMath.h.
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/KvImage.h"
#include "components/KvTrackBar.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class TFrequencySweepThread;

// Edits of the grid: only the keys that make a number pass; Enter runs the
// exit handler and selects the text, as leaving the edit does. The handler
// acts only when the text was changed.
class TSweepEdit : public QLineEdit {
  Q_OBJECT

 public:
  TSweepEdit(QWidget* parent, const char* name, int tag, bool fractions);
  int Tag;
  std::function<void(TSweepEdit*)> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Exit();
  bool fractions_;
};

// One sweep: its samples and the range it was started with.
struct TZoomOutInfo {
  std::vector<uint16_t> phase;
  std::vector<uint16_t> amplitude;
  int count = 0;
  int start = 0;
  int stop = 0;
  // Points received; the rest of the arrays are zero.
  int received = 0;
};

class TFFrequencySweep : public QWidget {
  Q_OBJECT

 public:
  explicit TFFrequencySweep(QWidget* parent = nullptr);
  ~TFFrequencySweep() override;

  void FormCreate();
  void FormDestroy();
  void FormResize();

  void SetStart(double v);
  void SetStop(double v);
  void SetNumPoints(int n);
  void SetDelay(int d);
  void SetSpan(int s);

  void AddPoint(int amplitude, int phase);
  void SweepDone();
  // The oscillator panel's output has changed: Start is offered only while
  // the oscillator oscillates, and a running sweep ends when it stops.
  void OscillatorChanged();

  void BBStartClick();
  void BBStopClick();
  void BBMaxRangeClick();
  void SBUndoClick();
  void SBSaveClick();
  void CBLegendClick();
  void TBFrequencyChange();
  void TBFrequencyChanged();
  void TBSelectRangeChange();
  void EDKfExit(TSweepEdit* edit);
  void EDStartFreqExit(TSweepEdit* edit);

  // The text table of the sweep on show, as the file holds it.
  std::string ExportText() const;
  bool SaveText(const std::string& fileName) const;
  bool SaveBitmap(const std::string& fileName);
  bool Sweeping() const { return thread_ != nullptr; }

  // Read by the AFD measurement.
  double StartFrequency = 0;
  double StopFrequency = 0;
  int NumPoints = 1;
  int Delay = 1;
  int Span = 0;
  int CursorIndex = 0;
  int CursorAmplitude = 0;

  double SweepStart = 0, SweepStop = 0;
  int SweepPoints = 0;
  double SweepStep = 0;
  int Cursor = 0;
  int LastPoint = -1;
  double QFactor = 0;
  std::vector<TZoomOutInfo> ZoomOutStack;

  // The save dialog: file name and filter (1 text, 2 bitmap); false when
  // cancelled. Tests replace it.
  std::function<bool(std::string& fileName, int& filter)> ExecuteSaveDialog;

  KvC::TKvImage* IMAvsF = nullptr;
  KvC::TKvTrackBar* TBFrequency = nullptr;
  KvC::TKvTrackBar* TBSelectRange = nullptr;
  QTableWidget* SGFreqProp = nullptr;
  TSweepEdit *EDStartFreq = nullptr, *EDStopFreq = nullptr, *EDNumPoints = nullptr, *EDStep = nullptr,
             *EDKf = nullptr;
  QPushButton *BBStart = nullptr, *BBStop = nullptr, *BBMaxRange = nullptr;
  QToolButton *SBUndo = nullptr, *SBSave = nullptr;
  // Hold BBStart, TBFrequency and TBSelectRange, and SBUndo, for the task lock.
  QWidget *PanelStart = nullptr, *PanelCursor = nullptr, *PanelUndo = nullptr;
  QCheckBox* CBLegend = nullptr;
  QWidget* PanelLegend = nullptr;
  QLabel *LBFreqPos = nullptr, *LBFreqGen = nullptr, *LBAmplitude = nullptr, *LBAmplGen = nullptr,
         *LBDobrot = nullptr;
  QLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void UpdateStepBox();
  void UpdateCursor();
  void UpdateQFactor();
  void DrawGrid();
  void DrawCursor(int index);
  void DrawRange(int p);
  void DrawSegment(int i);
  void DrawCurves(int last);
  int PointX(int i) const;
  int CurveY(int value, int min, int max) const;
  void Tune(double hz);
  void ShowSweep(const TZoomOutInfo& info);
  // Ends a running worker and waits for it; false when none ran.
  bool StopWorker();
  void EndSweep();
  void UnlockTaskControls();
  const TZoomOutInfo* OnShow() const { return ZoomOutStack.empty() ? nullptr : &ZoomOutStack.back(); }
  TZoomOutInfo* OnShow() { return ZoomOutStack.empty() ? nullptr : &ZoomOutStack.back(); }

  // The library has reported the link lost since this sweep began, or has
  // closed a link that was open then (its message may still be on its way):
  // what the worker reads now is no measurement, and a tune reaches no
  // oscillator.
  bool LinkCut() const;
  // Ends the worker after its point in progress when the link was cut; true
  // then, and that point is not taken.
  bool EndIfLinkCut();

  TFrequencySweepThread* thread_ = nullptr;
  std::unique_ptr<TFrequencySweepThread> finished_;
  // The main window's count of lost links when this sweep began.
  uint64_t linkLossesAtStart_ = 0;
  bool linkOpenAtStart_ = false;
  // The end of a sweep the lost link cut: the cursor goes to the best point
  // received, without tuning the oscillator over the dead link.
  bool holdTune_ = false;
  // The oscillator's frequency before this sweep, and whether the sweep has
  // tuned it since: a sweep that received no point puts it back.
  float frequencyBefore_ = 0;
  bool tunedAway_ = false;
  int rangePosition_ = 0;
  double savedStart_ = 0, savedStop_ = 0;
  int32_t minPhase_ = 0, maxPhase_ = 4095, minAmplitude_ = 32767, maxAmplitude_ = 65535;
  bool editKf_ = false;
};

extern TFFrequencySweep* FFrequencySweep;
