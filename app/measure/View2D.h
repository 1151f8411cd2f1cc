#pragma once
// One channel of one layer of a multilayer scan, and the current line of one
// channel across the layers. Both read the multilayer viewer's layers (they
// own none of them) and tell the viewer when the user closes them.
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

class QMenu;
class TAFMData;
class TSPMData;
namespace KvC {
class TKvMatrixImage;
class TKvPaletteBar;
class TKvChart;
}  // namespace KvC

namespace tomo {
class TLayerProgress;
}

using TLayerArray = std::vector<std::unique_ptr<TAFMData>>;

class TFView2D : public QWidget {
  Q_OBJECT

 public:
  // `owner` receives the closing message.
  TFView2D(platform::HWND owner, QWidget* parent = nullptr);

  int NumLayers = 0;
  int Pattern = 0;
  int Layer = 0;
  std::string ChannelName;
  TSPMData* Shown = nullptr;
  int Line = 0;
  int32_t Min = 0;
  int32_t Max = 0;
  platform::UINT CloseMessage = platform::WM_VIEW2D_CLOSED;

  void SetLayers(const TLayerArray* layers);
  // The viewer's knowledge of which lines its worker is done with; without
  // it every line is read.
  void SetProgress(const tomo::TLayerProgress* progress) { progress_ = progress; }
  void Update();
  // The popup's items: a channel name or a layer number.
  void SelectChannel(const std::string& name);
  void SelectLayer(const std::string& caption);

  KvC::TKvMatrixImage* IMSPM = nullptr;
  KvC::TKvPaletteBar* KvPaletteBar = nullptr;
  QMenu* PMSelect = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const TLayerArray* layers_ = nullptr;
  const tomo::TLayerProgress* progress_ = nullptr;
  platform::HWND owner_;
  bool adjusting_ = false;
};

class TFViewTomographyProfile : public QWidget {
  Q_OBJECT

 public:
  TFViewTomographyProfile(platform::HWND owner, QWidget* parent = nullptr);

  int NumLayers = 0;
  std::string ChannelName;
  int Line = 0;
  int Layer = 0;
  platform::UINT CloseMessage = platform::WM_TOMO_PROFILE_CLOSED;

  void SetLayers(const TLayerArray* layers);
  void LineUpdate(int line, int layer);
  void SelectChannel(const std::string& name);

  KvC::TKvChart* KvChart = nullptr;
  QMenu* PMSelect = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  const TLayerArray* layers_ = nullptr;
  platform::HWND owner_;
};

// Shared by the viewer and its 2D views: the image's colour and the palette
// bar's range of a channel, over the part already scanned, read only in the
// lines [finishedFirst, finishedLast) that the worker is done with.
// False (and 0..0) when nothing is scanned yet.
bool ScannedRange(TSPMData& channel, int pattern, int line, int finishedFirst, int finishedLast, int32_t& min,
                  int32_t& max);
// Hands the lines [finishedFirst, finishedLast) of a channel's matrix to the
// image; the others are shown white without being read.
void ShowFinishedLines(KvC::TKvMatrixImage* image, TSPMData& channel, int pattern, int finishedFirst,
                       int finishedLast);
void LevelColorBytes(double level, uint8_t& r, uint8_t& g, uint8_t& b);

// Whether Shift is held now; tests put their own answer here.
extern bool (*ShiftHeld)();
// From a form's resize: while Shift is held and a channel is shown, the
// form's MDI frame (or the form itself) takes the height that keeps `image`
// at the channel's proportions. `adjusting` stops the frame's own resize from
// adjusting again.
void KeepImageProportions(QWidget* form, const QWidget* image, const TSPMData* shown, bool& adjusting);
