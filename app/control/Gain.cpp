/*
 * Shows three vertical sliders with a figure under each and passes their positions to the
 * controller as gains. The slider positions are the only store of the gains: the labels, the
 * settings file and the controller are all fed from them. A slider's OnChange refreshes its label,
 * while its OnChanged sends the gains. FormCreate loads the settings and ends by sending, so the
 * sliders must exist by then; FormDestroy writes them back.
 */
#include "app/control/Gain.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"
#include "platform/IniFile.h"

TFGain* FGain = nullptr;

namespace {

const char* const kSection = "Gain";

}  // namespace

TFGain::TFGain(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FGain");
  setWindowTitle("Gain");
  resize(202, 224);

  const char* barNames[3] = {"TBGainDef", "TBGainTor", "TBGainAmp"};
  const char* textNames[3] = {"STGainDef", "STGainTor", "STGainAmp"};
  const char* captions[3] = {"Gain deflection", "Gain torsion", "Gain amplitude"};
  // Addresses of the members, so that the loop can fill them in; the order must match the name and
  // caption arrays.
  KvC::TKvTrackBar** bars[3] = {&TBGainDef, &TBGainTor, &TBGainAmp};
  QLabel** texts[3] = {&STGainDef, &STGainTor, &STGainAmp};
  for (int i = 0; i < 3; ++i) {
    // Columns start at 8, 72 and 136; the last slider and label end at 186, inside the 202 wide
    // window.
    const int x = 8 + i * 64;
    auto* caption = new KvC::TKvRotateLabel(captions[i], this);
    caption->setObjectName(QString("KvRotateLabel%1").arg(i + 1));
    caption->SetEscapement(90);
    caption->move(x, 14);
    // Not inverted: the gain is the position, 0 at the top.
    auto* bar = new KvC::TKvTrackBar(Qt::Vertical, this);
    bar->setObjectName(barNames[i]);
    // Qt clamps to this range, so a stored 20 becomes 15 and the casts to uint8_t in SendGains
    // lose nothing.
    bar->setRange(0, 15);
    bar->setTickInterval(1);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksRight);
    bar->setGeometry(x + 20, 10, 30, 180);
    bar->OnChange = [this](KvC::TObject* sender) { TBGainDefChange(sender); };
    bar->OnChanged = [this](KvC::TObject* sender) { TBGainDefChanged(sender); };
    *bars[i] = bar;
    // The text matches the slider's initial 0: a stored gain of 0 moves nothing, so no handler
    // would fill it in.
    auto* text = new QLabel("0", this);
    text->setObjectName(textNames[i]);
    text->setAlignment(Qt::AlignCenter);
    text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    text->setGeometry(x + 14, 196, 36, 20);
    *texts[i] = text;
  }
}

TFGain::~TFGain() = default;

void TFGain::FormCreate() {
  if (FMain) move(FMain->geometry().center() - rect().center());
  LoadSettings();
}

void TFGain::FormDestroy() { SaveSettings(); }

void TFGain::closeEvent(QCloseEvent* event) {
  // Keeps the main window's action in step when the panel is closed by its own frame.
  if (FMain && FMain->AGain) FMain->AGain->setChecked(false);
  QWidget::closeEvent(event);
}

void TFGain::LoadSettings() {
  const TToolPlacement placement = LoadToolPlacement(this, kSection);
  Docked = placement.Docked;
  ShowToolWindow(this, windowTitle(), Docked, placement.Show, FMain ? FMain->AGain : nullptr);
  if (SettingsFile) {
    TBGainDef->setValue(SettingsFile->ReadInteger(kSection, "GainDef", 0));
    TBGainTor->setValue(SettingsFile->ReadInteger(kSection, "GainTor", 0));
    TBGainAmp->setValue(SettingsFile->ReadInteger(kSection, "GainAmp", 0));
  }
  // Sent even when every gain is 0: the controller may hold other gains.
  SendGains();
}

void TFGain::SaveSettings() {
  if (!SettingsFile) return;
  SaveToolPlacement(this, kSection, ToolWindowDocked(this, Docked), FMain ? FMain->AGain : nullptr);
  SettingsFile->WriteInteger(kSection, "GainDef", TBGainDef->value());
  SettingsFile->WriteInteger(kSection, "GainTor", TBGainTor->value());
  SettingsFile->WriteInteger(kSection, "GainAmp", TBGainAmp->value());
}

// One call carries all three gains, so moving one slider resends the other two as they stand.
void TFGain::SendGains() {
  if (HwScanning)
    HwScanning->SetGain(static_cast<uint8_t>(TBGainDef->value()), static_cast<uint8_t>(TBGainTor->value()),
                        static_cast<uint8_t>(TBGainAmp->value()));
}

void TFGain::TBGainDefChange(KvC::TObject* sender) {
  // Any sender but the first two counts as the amplitude slider.
  QLabel* text = sender == TBGainDef ? STGainDef : sender == TBGainTor ? STGainTor : STGainAmp;
  text->setText(QString::number(static_cast<KvC::TKvTrackBar*>(sender)->value()));
}

void TFGain::TBGainDefChanged(KvC::TObject*) { SendGains(); }
