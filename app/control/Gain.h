#pragma once
// The gain panel: the controller's deflection, torsion and amplitude gains.
#include <QWidget>

class QLabel;

namespace KvC {
class TKvTrackBar;
class TObject;
}  // namespace KvC

class TFGain : public QWidget {
  Q_OBJECT

 public:
  explicit TFGain(QWidget* parent = nullptr);
  ~TFGain() override;

  void FormCreate();
  void FormDestroy();

  void SendGains();
  void LoadSettings();
  void SaveSettings();

  bool Docked = true;

  // Handlers shared by the three sliders.
  void TBGainDefChange(KvC::TObject* sender);
  void TBGainDefChanged(KvC::TObject* sender);

  KvC::TKvTrackBar* TBGainDef = nullptr;
  KvC::TKvTrackBar* TBGainTor = nullptr;
  KvC::TKvTrackBar* TBGainAmp = nullptr;
  QLabel* STGainDef = nullptr;
  QLabel* STGainTor = nullptr;
  QLabel* STGainAmp = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TFGain* FGain;
