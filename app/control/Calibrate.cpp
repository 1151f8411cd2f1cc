#include "app/control/Calibrate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/control/GridCellEditor.h"
#include "app/control/Movement.h"
#include "app/control/NonlinearityDialogs.h"
#include "app/main/Main.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

TFCalibrate* FCalibrate = nullptr;

const TCalibrationBounds& CalibrationBounds() {
  static const TCalibrationBounds defaults;
  return FCalibrate ? static_cast<const TCalibrationBounds&>(*FCalibrate) : defaults;
}

namespace {

const char* const kSection = "Calibrate";
constexpr int kRows = 9;
constexpr int kRangeRows = 7;
// Rows 0 to 4 are the ones the accessors convert.
constexpr int kConvertedRangeRows = 5;
const char* const kCaptions[kRows] = {"X range, nm", "Y range, nm", "Z range, nm", "Deflection", "Torsion",
                                      "Phase",       "4th channel", "Min amplitude", "Max amplitude"};
const char* const kRowDefaults[kRangeRows] = {"20000", "20000", "2500", "65535", "65535", "360", "65535"};

// Digits, Backspace, Enter and Escape: no sign or separator reaches a cell.
bool ParameterCharacter(char16_t c) { return (c >= '0' && c <= '9') || c == 8 || c == 13 || c == 27; }

}  // namespace

TFCalibrate::TFCalibrate(QWidget* parent) : QDialog(parent), dataCalibration_(CalibrationMirror()) {
  setObjectName("FCalibrate");
  setWindowTitle("Calibrate AFM Data");
  setModal(true);

  SGParameters = new QTableWidget(kRows, 2, this);
  SGParameters->setObjectName("SGParameters");
  SGParameters->horizontalHeader()->hide();
  SGParameters->verticalHeader()->hide();
  SGParameters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGParameters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGParameters->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  SGParameters->setItemDelegateForColumn(
      1, new TGridCellDelegate(SGParameters, "SGParametersEditor", ParameterCharacter));
  SGParameters->setColumnWidth(0, 120);
  SGParameters->setColumnWidth(1, 90);
  for (int row = 0; row < kRows; ++row) {
    SGParameters->setRowHeight(row, 22);
    auto* caption = new QTableWidgetItem();
    caption->setFlags(Qt::ItemIsEnabled);
    caption->setBackground(palette().button());
    SGParameters->setItem(row, 0, caption);
    SGParameters->setItem(row, 1, new QTableWidgetItem());
  }
  SGParameters->setFixedSize(120 + 90 + 2 * SGParameters->frameWidth(), kRows * 22 + 2 * SGParameters->frameWidth());
  SGParameters->setCurrentCell(0, 1);

  auto* correctionLabel = new QLabel("Nonlinearity correction", this);
  correctionLabel->setObjectName("LBncCorrection");
  CBncCorrection = new QComboBox(this);
  CBncCorrection->setObjectName("CBncCorrection");
  CBncCorrection->addItems({"None", "Simple cubic", "Advanced cubic"});
  SBncMore = new QPushButton("...", this);
  SBncMore->setObjectName("SBncMore");
  SBncMore->setFixedWidth(28);
  SBncMore->setEnabled(false);

  BBOk = new QPushButton("OK", this);
  BBOk->setObjectName("BBOk");
  BBOk->setDefault(true);
  BBCancel = new QPushButton("Cancel", this);
  BBCancel->setObjectName("BBCancel");

  auto* correctionRow = new QHBoxLayout();
  correctionRow->addWidget(CBncCorrection, 1);
  correctionRow->addWidget(SBncMore);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(BBOk);
  buttons->addWidget(BBCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(SGParameters);
  layout->addWidget(correctionLabel);
  layout->addLayout(correctionRow);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(BBOk, &QPushButton::clicked, this, &TFCalibrate::BBOkClick);
  connect(BBCancel, &QPushButton::clicked, this, &TFCalibrate::BBCancelClick);
  // A user's choice only: loading the stored index must not run the handler.
  connect(CBncCorrection, &QComboBox::activated, this, &TFCalibrate::CBncCorrectionChange);
  connect(SBncMore, &QPushButton::clicked, this, &TFCalibrate::SBncMoreClick);
  connect(SGParameters, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) PublishCalibration();
  });
}

TFCalibrate::~TFCalibrate() = default;

void TFCalibrate::FormCreate() {
  for (int row = 0; row < kRows; ++row) SGParameters->item(row, 0)->setText(kCaptions[row]);
  LoadSettings();
  SGParameters->item(7, 1)->setText(QString::number(MinShowOutAmplitude));
  SGParameters->item(8, 1)->setText(QString::number(MaxShowOutAmplitude));
  SavedParameters.clear();
  PublishCalibration();
  SetDataCalibration(&dataCalibration_);
}

void TFCalibrate::FormDestroy() {
  SetDataCalibration(nullptr);
  SaveSettings();
}

void TFCalibrate::LoadSettings() {
  if (!SettingsFile) return;
  const platform::IniFile& file = *SettingsFile;
  for (int row = 0; row < kRangeRows; ++row)
    SGParameters->item(row, 1)->setText(
        QString::fromStdString(file.ReadString(kSection, kCaptions[row], kRowDefaults[row])));
  CBncCorrection->setCurrentIndex(file.ReadInteger(kSection, "NonlinearityCorrection", 0));
  NonlinearityCorrection = CBncCorrection->currentIndex();
  SBncMore->setEnabled(NonlinearityCorrection != 0);
  TCalibrationBounds::Load(file, kSection);
  VelocityDriveXY = ReadVelocityList(file, kSection, "XY");
  VelocityDriveZ = ReadVelocityList(file, kSection, "Z");
}

void TFCalibrate::SaveSettings() {
  if (!SettingsFile) return;
  platform::IniFile& file = *SettingsFile;
  for (int row = 0; row < kRangeRows; ++row)
    file.WriteString(kSection, kCaptions[row], SGParameters->item(row, 1)->text().toStdString());
  file.WriteFloat(kSection, "Kf", Kf);
  file.WriteInteger(kSection, "NonlinearityCorrection", CBncCorrection->currentIndex());
  file.WriteInteger(kSection, "MinShowOutAmplitude", MinShowOutAmplitude);
  file.WriteInteger(kSection, "MaxShowOutAmplitude", MaxShowOutAmplitude);
}

int32_t TFCalibrate::RowValue(int row) const {
  const int32_t value = platform::StrToInt(SGParameters->item(row, 1)->text().toStdString());
  // A range of 0 makes a step or a per-code scale of 0 (a blank axis, files
  // with a step of 0); it is refused as a cell that does not convert is.
  if (row < kConvertedRangeRows && value <= 0) throw platform::ConvertError(std::string(kCaptions[row]) + " must be above 0");
  return value;
}

int32_t TFCalibrate::XRange() const {
  // Row 0 is read only while no correction is chosen. The correction
  // dialogs' ranges count as 0 while those dialogs do not exist.
  const int32_t grid = NonlinearityCorrection == 0 ? RowValue(0) : 0;
  return RangeByCorrection(NonlinearityCorrection, grid, FncSimpleCubic ? FncSimpleCubic->XRange() : 0,
                           FncAdvancedCubic ? FncAdvancedCubic->XRange() : 0);
}

int32_t TFCalibrate::YRange() const {
  const int32_t grid = NonlinearityCorrection == 0 ? RowValue(1) : 0;
  return RangeByCorrection(NonlinearityCorrection, grid, FncSimpleCubic ? FncSimpleCubic->YRange() : 0,
                           FncAdvancedCubic ? FncAdvancedCubic->YRange() : 0);
}

int32_t TFCalibrate::ZRange() const { return RowValue(2); }
int32_t TFCalibrate::DeflectionRange() const { return RowValue(3); }
int32_t TFCalibrate::TorsionRange() const { return RowValue(4); }

double TFCalibrate::XStep() const {
  if (FMovement) return StepPerPoint(XRange(), FMovement->GetSelection().Width(), FMovement->NumPointX());
  const TScanAreaFigures area = CalibrationMirror().ScanArea();
  return StepPerPoint(XRange(), area.SelWidth, area.NumPointX);
}

double TFCalibrate::YStep() const {
  if (FMovement) return StepPerPoint(YRange(), FMovement->GetSelection().Height(), FMovement->NumPointY());
  const TScanAreaFigures area = CalibrationMirror().ScanArea();
  return StepPerPoint(YRange(), area.SelHeight, area.NumPointY);
}

double TFCalibrate::ChannelScale(int32_t index) const {
  // The whole table is built on every call, from rows 2 to 4 only: a bad X
  // or Y row does not stop the channel scales.
  TCalibrationSnapshot table;
  static_cast<TCalibrationBounds&>(table) = *this;
  table.Ranges.Z = ZRange();
  table.Ranges.Deflection = DeflectionRange();
  table.Ranges.Torsion = TorsionRange();
  return table.ChannelScale(CalibrationMirror().Mode(), index);
}

int32_t TFCalibrate::ChannelOffset(int32_t index) const {
  return TCalibrationBounds::ChannelOffset(CalibrationMirror().Mode(), index);
}

void CheckChannelCalibration() {
  if (!FCalibrate) return;
  // With a nonlinearity correction the ranges are that dialog's, and with
  // none of the choices they are 0.
  for (const auto& [range, axis] : {std::pair{FCalibrate->XRange(), "X"}, std::pair{FCalibrate->YRange(), "Y"}})
    if (range <= 0)
      throw platform::ConvertError(std::string("The ") + axis + " range of the nonlinearity correction must be above 0");
  // The table of every channel is built from rows 2 to 4 together.
  FCalibrate->ChannelScale(0);
  CheckBoundScales(CalibrationMirror().Mode());
}

void CheckBoundScales(TModeAFM mode) {
  if (!FCalibrate) return;
  if (const std::string pair = ZeroWidthBoundPair(*FCalibrate, mode); !pair.empty())
    throw platform::ConvertError(pair);
}

void TFCalibrate::PublishCalibration() {
  TCalibrationSnapshot snapshot = published_;
  static_cast<TCalibrationBounds&>(snapshot) = *this;
  snapshot.NonlinearityCorrection = NonlinearityCorrection;
  auto keep = [](auto accessor, int32_t& field) {
    try {
      field = accessor();
    } catch (const platform::ConvertError&) {
      // Half-typed cell: workers keep the last value that made sense.
    }
  };
  keep([this] { return XRange(); }, snapshot.Ranges.X);
  keep([this] { return YRange(); }, snapshot.Ranges.Y);
  keep([this] { return ZRange(); }, snapshot.Ranges.Z);
  keep([this] { return DeflectionRange(); }, snapshot.Ranges.Deflection);
  keep([this] { return TorsionRange(); }, snapshot.Ranges.Torsion);
  published_ = snapshot;
  CalibrationMirror().PublishCalibration(snapshot);
}

void TFCalibrate::CorrectCoordinates(void*, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) {
  // The worker's snapshot of the choice, the dialogs' values and the
  // pattern; never the forms themselves.
  CorrectPoint(x, y, xIncreases, yIncreases);
}

QStringList TFCalibrate::Column() const {
  QStringList values;
  for (int row = 0; row < kRows; ++row) values << SGParameters->item(row, 1)->text();
  return values;
}

void TFCalibrate::SetColumn(const QStringList& values) {
  for (int row = 0; row < kRows && row < values.size(); ++row) SGParameters->item(row, 1)->setText(values[row]);
}

void TFCalibrate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFCalibrate::FormShow() { SavedParameters = Column(); }

void TFCalibrate::BBOkClick() {
  // The members take what parses, row by row; a bad row is reported and
  // the dialog still closes, the grid going back to its state when shown.
  // The range rows are converted only when they are used, so they are tried
  // first: one that does not convert would be saved and then fail every
  // conversion of later runs.
  try {
    for (int row = 0; row < kConvertedRangeRows; ++row) RowValue(row);
    const int32_t shownMin = MinShowOutAmplitude;
    MinShowOutAmplitude = RowValue(7);
    const int32_t max = RowValue(8);
    // The amplitude's codes per mV divide by the pair's width.
    if (max <= MinShowOutAmplitude) {
      MinShowOutAmplitude = shownMin;
      throw platform::ConvertError("Max amplitude must be above Min amplitude");
    }
    MaxShowOutAmplitude = max;
    SavedParameters = Column();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
  }
  done(QDialog::Accepted);
}

void TFCalibrate::BBCancelClick() {
  SetColumn(SavedParameters);
  done(QDialog::Rejected);
}

void TFCalibrate::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TFCalibrate::FormClose() {
  // An editor left open would write its text back over the restored cell;
  // reset() drops it without committing.
  SGParameters->reset();
  SGParameters->setCurrentCell(0, 1);
  if (!SavedParameters.isEmpty()) SetColumn(SavedParameters);
  PublishCalibration();
}

void TFCalibrate::CBncCorrectionChange() {
  SBncMore->setEnabled(CBncCorrection->currentIndex() != 0);
  NonlinearityCorrection = CBncCorrection->currentIndex();
  PublishCalibration();
  if (FMovement) FMovement->UpdateUnits();
}

void TFCalibrate::SBncMoreClick() {
  // A correction dialog whose coefficients failed the check asks to be
  // shown again.
  QDialog* dialog = nullptr;
  if (CBncCorrection->currentIndex() == 1) dialog = FncSimpleCubic;
  if (CBncCorrection->currentIndex() == 2) dialog = FncAdvancedCubic;
  if (!dialog) return;
  while (dialog->exec() == mrRetry) {
  }
  // The ranges in nm follow the dialog's values.
  PublishCalibration();
}
