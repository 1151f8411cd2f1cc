#pragma once
// A scan line of one channel as a curve: the current line in red, in blue
// the same line of the channel's backward or second-pass data when the data
// set has it, else the line before. Owned and fed line by line by its scan
// viewer.
#include <QWidget>
#include <memory>

#include "app/data/AFMData.h"

class QCheckBox;
class QLabel;
class QMenu;
class TFViewAFMData;
namespace KvC {
class TKvImage;
class TKvTrackBar;
class TKvRotateLabel;
}  // namespace KvC

class TFViewProfile : public QWidget {
  Q_OBJECT

 public:
  TFViewProfile(TFViewAFMData* owner, TAFMData* data);
  ~TFViewProfile() override;

  void FormCreate();
  // Width := the owner viewer's width, once the window is in its frame.
  void FitToOwnerWidth();
  void LineUpdate(int32_t line);
  void Save();
  void ChannelClick(const std::string& name);
  // The data set's channels changed: finds the second channel and the
  // captions anew.
  void ChannelsChanged();
  void TBMinValueChange();
  void TBMaxValueChange();
  void CBAutoSizeClick();
  void Draw();

  // A slider's value: its top end means the high value.
  static int SliderValue(int min, int max, int position) { return max + min - position; }

  TFViewAFMData* Owner = nullptr;
  TAFMData* Data = nullptr;
  TSPMData* Channel = nullptr;
  TSPMData* Second = nullptr;
  std::unique_ptr<TProfileData> Current;
  std::unique_ptr<TProfileData> Previous;
  int32_t Count = 0;
  int32_t Line = 0;
  bool TwoPass = false;
  bool ResizePending = true;

  KvC::TKvImage* IMProfile = nullptr;
  QMenu* PMModeView = nullptr;
  KvC::TKvTrackBar* TBMinValue = nullptr;
  KvC::TKvTrackBar* TBMaxValue = nullptr;
  KvC::TKvRotateLabel* LBZMax = nullptr;
  KvC::TKvRotateLabel* LBZMin = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QWidget* Panel3 = nullptr;
  QCheckBox* CBAutoSize = nullptr;
  QCheckBox* CBPrevLine = nullptr;
  QCheckBox* CBLegend = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LBLength = nullptr;
  QWidget* PanelLegend = nullptr;
  QLabel* LBLegendRed = nullptr;
  QLabel* LBLegendBlue = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SetCaptions(bool twoPassRow);
  // What a slider's value is multiplied by to give the channel's codes.
  double SliderScale() const;
  // The low end of a slider's range in the channel's codes.
  int RescaledLow(int value) const;
};
