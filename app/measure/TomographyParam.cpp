/*
 * Asks for the first and last Rsp and the layer count of a multilayer scan in a modal dialog. The
 * constructor builds the edits and fills them with proposals from the current mode, its reference
 * level and the remembered count. AskTomographyParameters converts the texts only after the dialog
 * is accepted. The destructor stores the count for the next dialog, so a cancelled one is
 * remembered too.
 */
#include "app/measure/TomographyParam.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "app/measure/TomographyRules.h"
#include "components/KvEdit.h"
#include "platform/Convert.h"

namespace {
// Not in the settings file: a new run of the program starts from 3.
int gNumLayers = 3;

KvC::TKvEdit* NewEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, const char* text) {
  auto* edit = new KvC::TKvEdit(parent);
  edit->setObjectName(name);
  edit->SetTypeValue(kind);
  edit->setText(text);
  return edit;
}

TModeAFM CurrentMode() { return FMain ? FMain->Mode() : mdStatic; }
// The layers are measured in the control panel's mode, at set points of its
// group: the one last sent is the static one while "Temp. static" is down.
// Without the feedback panel the proposal is 1.
double ReferenceLevel() {
  // The NaN passes through ProposedRsp's arithmetic to its isnan check, which returns 1.
  return FFeedBack ? FFeedBack->StoredReferenceLevel(CurrentMode()) : std::numeric_limits<double>::quiet_NaN();
}
}  // namespace

int TFTomographyParam::RememberedLayers() { return gNumLayers; }

// Call this after the dialog is gone, since its destructor writes the count again from the edit.
void TFTomographyParam::RememberLayers(int layers) { gNumLayers = layers; }

TFTomographyParam::TFTomographyParam(QWidget* parent) : QDialog(parent) {
  setObjectName("FTomographyParam");
  setWindowTitle("Multilayer scanning parameters");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* grid = new QGridLayout();
  EDStartRsp = NewEdit(this, "EDStartRsp", KvC::tvFloat, "1");
  EDEndRsp = NewEdit(this, "EDEndRsp", KvC::tvFloat, "1");
  EDNumLayers = NewEdit(this, "EDNumLayers", KvC::tvDecimal, "3");
  grid->addWidget(new QLabel("Start Rsp", this), 0, 0);
  grid->addWidget(EDStartRsp, 0, 1);
  grid->addWidget(new QLabel("End Rsp", this), 1, 0);
  grid->addWidget(EDEndRsp, 1, 1);
  grid->addWidget(new QLabel("Number of layers", this), 2, 0);
  grid->addWidget(EDNumLayers, 2, 1);
  BBOk = new QPushButton("Run", this);
  BBOk->setObjectName("BBOk");
  BBOk->setDefault(true);
  BBCancel = new QPushButton("Cancel", this);
  BBCancel->setObjectName("BBCancel");
  connect(BBOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(BBOk);
  buttons->addWidget(BBCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Must follow the creation of the edits, whose initial texts it replaces.
  FormCreate();
}

TFTomographyParam::~TFTomographyParam() { FormDestroy(); }

void TFTomographyParam::FormCreate() {
  EDNumLayers->setText(QString::fromStdString(platform::IntToStr(gNumLayers)));
  // Every layer's set point is counted from the bottom of the mode's range,
  // against the reference of the mode.
  const double refValue = FIndicator ? FIndicator->RefValue(CurrentMode()) : 0.0;
  // For a level of 6000, a range minimum of 1000 and a reference of 10000 the proposal is 0.5. A
  // reference of 0, as without the indicator, gives infinity or NaN, and both end as 1.
  const double rsp = tomo::ProposedRsp(ReferenceLevel(), SetPointRange(CurrentMode()).Min, refValue);
  const QString text =
      QString::fromStdString(platform::FloatToStrF(rsp, platform::FloatFormat::Fixed, 3, 1));
  EDStartRsp->setText(text);
  EDEndRsp->setText(text);
}

void TFTomographyParam::FormDestroy() {
  int value = 0;
  // Text that is no integer leaves the old count in place. The edit still exists here, because Qt
  // deletes child widgets later, in the base destructor.
  if (platform::TryStrToInt(EDNumLayers->text().toStdString(), value)) gNumLayers = value;
}

float TFTomographyParam::StartRsp() const {
  // Single precision turns 0.9 into about 0.89999998, which is why SetPointCode rounds to the
  // nearest code instead of truncating.
  return static_cast<float>(platform::StrToFloat(EDStartRsp->text().toStdString()));
}
float TFTomographyParam::EndRsp() const {
  return static_cast<float>(platform::StrToFloat(EDEndRsp->text().toStdString()));
}
int TFTomographyParam::NumLayers() const { return platform::StrToInt(EDNumLayers->text().toStdString()); }

bool AskTomographyParameters(QWidget* parent, TTomographyAnswer& answer) {
  TFTomographyParam dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Each conversion may throw, and the fields assigned before it keep their new values, so the
  // answer counts only when true is returned.
  answer.StartRsp = dialog.StartRsp();
  answer.EndRsp = dialog.EndRsp();
  answer.Layers = dialog.NumLayers();
  return true;
}
