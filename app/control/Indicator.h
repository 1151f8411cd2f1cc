#pragma once
// The indicator: a small stay-on-top window with three vertical bars for the
// live state of the probe (Z, load against the set point, torsion or phase),
// fed by the main window with every status record. It keeps the reference
// load RefValue of "Reset Rsp to 100%", one for each group of modes. A double
// click switches between a framed tool window and a borderless one with the
// bars kept in place.
#include <QFont>
#include <QImage>
#include <array>
#include <optional>
#include <QWidget>

#include "app/control/IndicatorBars.h"

class QLabel;

namespace KvC {
class TKvRotateLabel;
}

class TFIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit TFIndicator(QWidget* parent = nullptr);
  ~TFIndicator() override;

  void FormCreate();
  void FormDestroy();

  void SetValues(uint16_t z, uint16_t setPoint, uint16_t load, int third);
  void SetSetPoint(uint16_t setPoint);
  void ResetRefValue();
  void ApplyModeAndColors();

  void LoadSettings();
  void SaveSettings();

  bool Borderless() const { return borderless_; }
  // The bitmaps of bars 1 to 3 as last drawn.
  const QImage& BarBitmap(int bar) const { return bars_[bar - 1]; }

  // The reference load of `mode`, counted from the bottom of its set-point
  // range; without an argument that of the current mode.
  uint16_t RefValue(TModeAFM mode) const { return mode == mdStatic ? StaticRefValue : DynamicRefValue; }
  uint16_t RefValue() const;

  uint16_t Z = 0;
  uint16_t SetPoint = 0;
  uint16_t Load = 0;
  // A deflection in the static mode, an amplitude in the dynamic and Kelvin
  // modes: each group keeps its own, as the feedback panel keeps its set
  // points, so that a trip to the other group neither reads one as the other
  // nor loses it. Not saved: both start at the top of the range on every run.
  uint16_t StaticRefValue = 0xFFFF;
  uint16_t DynamicRefValue = 0xFFFF;
  int Third = 0;
  int FrameWidth = 0;
  int FrameHeight = 0;
  int FrameLeft = 0;
  int FrameTop = 0;

 public slots:
  void FormDblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void MeasureFrame();
  // The window's size and the bars' corner for the framed or borderless form.
  void Arrange();
  void ApplyColors();
  void DrawBar1();
  void DrawBar2();
  void DrawBar3();
  bool BarShows(int bar, const std::array<int, 3>& shape);
  QImage& StartBar(int bar);
  void ShowBar(int bar);

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* LBN3 = nullptr;
  QWidget* IMZDistance = nullptr;
  QWidget* IMReference = nullptr;
  QWidget* IM3 = nullptr;
  QLabel* LBZProbe = nullptr;
  QLabel* LBRefLevel = nullptr;
  QLabel* LB3 = nullptr;
  KvC::TKvRotateLabel* RLFreq = nullptr;
  QImage bars_[3];
  // The heights each bar's picture was last painted with; empty when the
  // picture must be painted anew (new colours).
  std::optional<std::array<int, 3>> shapes_[3];
  TIndicatorColors colors_;
  bool borderless_ = false;
  QWidget* content_ = nullptr;
  QFont captionFont_;
  int captionHeight_ = 0;
};

extern TFIndicator* FIndicator;

// The feedback panel's set-point range of `mode` (static MinSSP..MaxSSP,
// dynamic and Kelvin MinDSP..MaxDSP); its settings' defaults before it exists.
TSetPointRange SetPointRange(TModeAFM mode);
