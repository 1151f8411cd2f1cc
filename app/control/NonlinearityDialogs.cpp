/*
 * Lets the user edit the coefficients and travel ranges of the nonlinearity correction, try a pair
 * of cubics as curves, and hand the result to the scan code. Both correction dialogs load their
 * values from the settings file when built and publish them to CorrectionMirror at once, so a
 * correction is in force before either is shown. The simple dialog publishes each accepted entry
 * as it is typed and therefore keeps a copy for Cancel; the advanced one leaves its values alone
 * until OK has read the whole grid. Test in either opens the curve dialog on copies of six
 * coefficients, which go back to the caller if it is accepted.
 */
#include "app/control/NonlinearityDialogs.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/control/Calibrate.h"
#include "app/control/GridCellEditor.h"
#include "app/control/Movement.h"
#include "app/main/Main.h"
#include "components/KvChart.h"
#include "components/KvEdit.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

// Points to a dialog just while one of the two Test handlers runs; both clear it when the curve
// dialog closes.
TFncCheckGraph* FncCheckGraph = nullptr;
TFncSimpleCubic* FncSimpleCubic = nullptr;
TFncAdvancedCubic* FncAdvancedCubic = nullptr;

namespace {

const char* const kSection = "Nonlinearity correction";
// The smaller of a set's two ranges is the scan's range in nm.
const char* const kRangeNotPositive = "A range must be above 0";

// Seven significant digits, about what a single-precision coefficient holds.
QString General7(double value) { return QString::fromStdString(platform::FloatToStrF(value, platform::FloatFormat::General, 7, 0)); }

// A coefficient as typed, in the single precision the correction computes
// with: a figure beyond it would be an infinity, and is refused as text
// that is no number is.
float TypedCoefficient(const KvC::TKvEdit* edit) {
  const float value = edit->GetValueFloat();
  // Thrown as the same type as a conversion error, so one catch in the caller handles both and
  // puts the old figure back.
  if (!std::isfinite(value))
    throw platform::ConvertError("'" + edit->text().toStdString() + "' is not a valid floating point value");
  return value;
}

// The edit belongs to its parent widget, which deletes it; callers keep plain pointers.
KvC::TKvEdit* NewEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, bool isSigned) {
  auto* edit = new KvC::TKvEdit(parent);
  edit->setObjectName(name);
  edit->SetTypeValue(kind);
  edit->SetSigned(isSigned);
  edit->setFixedWidth(110);
  return edit;
}

// Failing sets are told one box each; the dialog still closes, with a result
// that makes the calibration dialog show it again.
int CheckResult(const std::vector<std::string>& failures) {
  for (const std::string& text : failures)
    platform::MessageBox(nullptr, text, "Warning", platform::BoxIcon::Warning, platform::BoxButtons::OK);
  return failures.empty() ? int(QDialog::Accepted) : mrRetry;
}

// Test at the left, OK and Cancel at the right. Enter in an edit takes its
// value; it must not close the dialog, so no button is a default.
QHBoxLayout* TestOkCancelRow(QWidget* dialog, QPushButton*& test, QPushButton*& ok, QPushButton*& cancel) {
  // The three pointers are results: the caller's members are filled here, so its connect calls
  // have to come after this function. The buttons belong to the dialog, while the row has no owner
  // until the caller adds it to a layout.
  test = new QPushButton("Test", dialog);
  test->setObjectName("BBTest");
  ok = new QPushButton("OK", dialog);
  ok->setObjectName("BBOk");
  cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("BBCancel");
  auto* buttons = new QHBoxLayout();
  for (QPushButton* button : {test, ok, cancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  // Index 1 is the gap between Test and OK, so the spare width collects there.
  buttons->insertStretch(1, 1);
  return buttons;
}

// Both OK handlers call this once the accepted values are in the mirror. Either window may be
// absent, hence the null tests.
void UpdateMovementUnits() {
  // The nm per DAC unit, and the ranges channels are scaled with, follow
  // the correction's ranges.
  if (FCalibrate) FCalibrate->PublishCalibration();
  if (FMovement) FMovement->UpdateUnits();
}

}  // namespace

// ---------------------------------------------------------------- curve

TFncCheckGraph::TFncCheckGraph(QWidget* parent) : QDialog(parent) {
  setObjectName("FncCheckGraph");
  setWindowTitle("Curve");
  setModal(true);

  KvChart = new KvC::TKvChart(this);
  KvChart->setObjectName("KvChart");
  KvChart->setMinimumSize(420, 320);
  // Fixed limits on both axes keep the identity line a true diagonal and let curves be compared by
  // eye; with automatic scaling a wild set would change the scale instead of visibly leaving the
  // field.
  for (KvC::TKvChartAxis* axis : {KvChart->LeftAxis(), KvChart->BottomAxis()}) {
    axis->SetVisible(true);
    axis->SetAutoScale(false);
    axis->SetMin(0);
    axis->SetMax(65535);
    axis->SetFrequency(10000);
    axis->GridPen()->SetColor(KvC::clGray);
    axis->GridPen()->SetStyle(KvC::psDot);
    axis->SetGridVisible(true);
  }
  auto addSeries = [this](const char* name, KvC::TColor color) {
    KvC::TKvLineSeries* series = KvChart->LineSeries()->Add();
    series->SetName(name);
    series->Pen()->SetColor(color);
    return series;
  };
  Zero = addSeries("Zero", KvC::clGray);
  Forward = addSeries("Forward", KvC::clRed);
  Backward = addSeries("Backward", KvC::clBlue);
  // The reference line y = v is filled once here, since UpdateCurves clears just the other two
  // series. It ends at 655 × 100 = 65500.
  for (int i = 0; i < kCurvePoints; ++i) Zero->AddXY(i * kCurveStep, i * kCurveStep);

  static const char* const names[6] = {"EDA01", "EDB01", "EDC01", "EDA10", "EDB10", "EDC10"};
  static const char* const labels[6] = {"a01 =", "b01 =", "c01 =", "a10 =", "b10 =", "c10 ="};
  auto* values = new QGridLayout();
  // The tag ties together the object name, the label, the edit and the coefficient that Member
  // returns: 0 to 2 are a, b, c of set 01 and 3 to 5 those of set 10. All these lists must keep
  // the same order.
  for (int tag = 0; tag < 6; ++tag) {
    Edits[tag] = NewEdit(this, names[tag], KvC::tvFloat, true);
    Edits[tag]->OnEnterValue = [this, tag](KvC::TObject*) { EDA10EnterValue(tag); };
    values->addWidget(new QLabel(labels[tag], this), tag, 0);
    values->addWidget(Edits[tag], tag, 1);
  }
  // The row below the six edits takes the spare height, so the edits stay together at the top.
  values->setRowStretch(6, 1);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("BBOk");
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("BBCancel");
  cancel->setAutoDefault(false);
  // Accepting just closes the dialog: the caller reads the coefficients from a01 to c10
  // afterwards, so it must not delete the dialog before that.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* top = new QHBoxLayout();
  top->addWidget(KvChart, 1);
  top->addLayout(values);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  KvChart->Loaded();
  KvChart->SetAutoRefresh(true);
  UpdateCurves();
}

// The tag is not checked here; it must be 0 to 5. The handler for typed values tests it first, and
// the other callers pass constants or a loop index.
double& TFncCheckGraph::Member(int tag) {
  double* members[6] = {&a01, &b01, &c01, &a10, &b10, &c10};
  return *members[tag];
}

// An equal value returns early, sparing a redraw. Otherwise the member must be set before
// UpdateCurves, which draws from the members and not from the edits.
void TFncCheckGraph::SetMember(int tag, double value) {
  double& member = Member(tag);
  if (member == value) return;
  member = value;
  Edits[tag]->setText(General7(value));
  UpdateCurves();
}

void TFncCheckGraph::SetA01(double value) { SetMember(0, value); }
void TFncCheckGraph::SetB01(double value) { SetMember(1, value); }
void TFncCheckGraph::SetC01(double value) { SetMember(2, value); }
void TFncCheckGraph::SetA10(double value) { SetMember(3, value); }
void TFncCheckGraph::SetB10(double value) { SetMember(4, value); }
void TFncCheckGraph::SetC10(double value) { SetMember(5, value); }

// Expects the tag order a01, b01, c01, a10, b10, c10. The curves are redrawn for each value that
// differs from its member, up to six times.
void TFncCheckGraph::SetAll(const double (&values)[6]) {
  for (int tag = 0; tag < 6; ++tag) SetMember(tag, values[tag]);
  // Zero members are never "changed": their edits still need a text.
  for (int tag = 0; tag < 6; ++tag)
    if (Edits[tag]->text().isEmpty()) Edits[tag]->setText(General7(Member(tag)));
}

// Recomputes both curves from the members, 656 points each. The raw polynomial is plotted, without
// the range scaling, truncation or clamping that a scan point gets, so a set that overshoots 65535
// shows as such.
void TFncCheckGraph::UpdateCurves() {
  // The bracket groups the clearing and the 1312 added points into one chart update.
  KvChart->BeginUpdate();
  Forward->Clear();
  Backward->Clear();
  for (int i = 0; i < kCurvePoints; ++i) {
    const double v = double(i) * kCurveStep;
    // In double: the curve shows the coefficients as typed, not as stored.
    Forward->AddXY(v, ((v * a01) * v) * v + (v * b01) * v + v * c01);
    Backward->AddXY(v, ((v * a10) * v) * v + (v * b10) * v + v * c10);
  }
  KvChart->EndUpdate();
}

// Writes the member directly instead of through SetMember, so an accepted entry keeps the text as
// typed. The conversion throws before the assignment happens, which leaves the old coefficient in
// place for the catch to show.
void TFncCheckGraph::EDA10EnterValue(int tag) {
  if (tag < 0 || tag > 5) return;
  try {
    Member(tag) = TypedCoefficient(Edits[tag]);
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
    // The edit shows the coefficient in force, not the figure refused.
    Edits[tag]->setText(General7(Member(tag)));
    return;
  }
  UpdateCurves();
}

// ---------------------------------------------------------------- simple

TFncSimpleCubic::TFncSimpleCubic(QWidget* parent) : QDialog(parent) {
  setObjectName("FncSimpleCubic");
  setWindowTitle("Simple cubic nonlinearity correction");
  setModal(true);

  auto* ranges = new QGroupBox(" Physical range of piezotube motion ", this);
  EDFastDirRange = NewEdit(ranges, "EDFastDirRange", KvC::tvDecimal, false);
  EDSlowDirRange = NewEdit(ranges, "EDSlowDirRange", KvC::tvDecimal, false);
  // Tag 0 stands for the fast and 1 for the slow direction in the shared handler.
  EDFastDirRange->OnEnterValue = [this](KvC::TObject*) { EDFastDirRangeEnterValue(0); };
  EDSlowDirRange->OnEnterValue = [this](KvC::TObject*) { EDFastDirRangeEnterValue(1); };
  auto* rangeGrid = new QGridLayout(ranges);
  rangeGrid->addWidget(new QLabel("fast scan direction, nm", ranges), 0, 0);
  rangeGrid->addWidget(EDFastDirRange, 0, 1);
  rangeGrid->addWidget(new QLabel("slow scan direction, nm", ranges), 1, 0);
  rangeGrid->addWidget(EDSlowDirRange, 1, 1);

  auto* function = new QGroupBox(" Correcting function ", this);
  auto* formula = new QLabel("y = ax^3 + bx^2 + cx", function);
  QFont bold = formula->font();
  bold.setBold(true);
  formula->setFont(bold);
  auto* functionGrid = new QGridLayout(function);
  functionGrid->addWidget(formula, 0, 0, 1, 4, Qt::AlignHCenter);
  static const char* const names[6] = {"EDA01", "EDB01", "EDC01", "EDA10", "EDB10", "EDC10"};
  static const char* const letters[3] = {"a =", "b =", "c ="};
  for (int direction = 0; direction < 2; ++direction) {
    auto* heading = new QLabel(direction == 0 ? "direction 0-1:" : "direction 1-0:", function);
    QFont underlined = heading->font();
    underlined.setUnderline(true);
    heading->setFont(underlined);
    functionGrid->addWidget(heading, 1, direction * 2, 1, 2);
    for (int k = 0; k < 3; ++k) {
      // Gives the order a01, b01, c01, a10, b10, c10: direction 1 with k = 2 is tag 5, EDC10. In
      // the grid each direction takes two columns, label and edit, so that same edit lands in row
      // 4, column 3.
      const int tag = direction * 3 + k;
      Coefficients[tag] = NewEdit(function, names[tag], KvC::tvFloat, true);
      Coefficients[tag]->OnEnterValue = [this, tag](KvC::TObject*) { EDA01EnterValue(tag); };
      functionGrid->addWidget(new QLabel(letters[k], function), 2 + k, direction * 2, Qt::AlignRight);
      functionGrid->addWidget(Coefficients[tag], 2 + k, direction * 2 + 1);
    }
  }

  QHBoxLayout* buttons = TestOkCancelRow(this, BBTest, BBOk, BBCancel);
  connect(BBTest, &QPushButton::clicked, this, &TFncSimpleCubic::BBTestClick);
  connect(BBOk, &QPushButton::clicked, this, &TFncSimpleCubic::BBOkClick);
  connect(BBCancel, &QPushButton::clicked, this, &TFncSimpleCubic::BBCancelClick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ranges);
  layout->addWidget(function);
  layout->addLayout(buttons);
  // Holds the dialog at its layout's preferred size; the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  LoadSettings();
}

void TFncSimpleCubic::FormDestroy() { SaveSettings(); }

// Without a settings file Values keeps its built-in defaults, which are the same figures as the
// fallbacks given here. Publishing happens either way, so the mirror agrees with this dialog from
// the start.
void TFncSimpleCubic::LoadSettings() {
  if (SettingsFile) {
    const platform::IniFile& file = *SettingsFile;
    Values.FastDirRange = file.ReadInteger(kSection, "smpl_cubfdrange", 13000);
    Values.SlowDirRange = file.ReadInteger(kSection, "smpl_cubsdrange", 18000);
    Values.A01 = float(file.ReadFloat(kSection, "smpl_cuba01", -6.265e-11));
    Values.B01 = float(file.ReadFloat(kSection, "smpl_cubb01", 6.49e-07));
    Values.C01 = float(file.ReadFloat(kSection, "smpl_cubc01", 1.226539));
    Values.A10 = float(file.ReadFloat(kSection, "smpl_cuba10", -7.42e-11));
    Values.B10 = float(file.ReadFloat(kSection, "smpl_cubb10", 1.254e-05));
    Values.C10 = float(file.ReadFloat(kSection, "smpl_cubc10", 0.496868));
  }
  Publish();
}

// Stores Values, not the texts of the edits, so a figure that was typed but refused is not saved.
// The keys must stay the same as in LoadSettings, or a stored value falls back to its default on
// the next start.
void TFncSimpleCubic::SaveSettings() {
  if (!SettingsFile) return;
  platform::IniFile& file = *SettingsFile;
  file.WriteInteger(kSection, "smpl_cubfdrange", Values.FastDirRange);
  file.WriteInteger(kSection, "smpl_cubsdrange", Values.SlowDirRange);
  file.WriteFloat(kSection, "smpl_cuba01", Values.A01);
  file.WriteFloat(kSection, "smpl_cubb01", Values.B01);
  file.WriteFloat(kSection, "smpl_cubc01", Values.C01);
  file.WriteFloat(kSection, "smpl_cuba10", Values.A10);
  file.WriteFloat(kSection, "smpl_cubb10", Values.B10);
  file.WriteFloat(kSection, "smpl_cubc10", Values.C10);
}

// Hands over the complete set, so the mirror does not mix old and new coefficients. A scan that
// runs on its own installed snapshot keeps the values it started with.
void TFncSimpleCubic::Publish() {
  CorrectionMirror().PublishSimple(Values);
  // Typed ranges count at once, for the channels' steps too.
  if (FCalibrate) FCalibrate->PublishCalibration();
}

void TFncSimpleCubic::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for instance when a minimized window is
  // restored. Running FormShow then would overwrite saved_ with values edited meanwhile, and
  // Cancel could no longer bring back the earlier ones.
  if (!event->spontaneous()) FormShow();
}

void TFncSimpleCubic::keyPressEvent(QKeyEvent* event) {
  // QDialog's own handling of Escape rejects without restoring anything, so the key is sent
  // through the Cancel handler, which takes back what typing has already published.
  if (event->key() == Qt::Key_Escape) {
    BBCancelClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFncSimpleCubic::ShowValues() {
  EDFastDirRange->setText(QString::number(Values.FastDirRange));
  EDSlowDirRange->setText(QString::number(Values.SlowDirRange));
  const float coefficients[6] = {Values.A01, Values.B01, Values.C01, Values.A10, Values.B10, Values.C10};
  for (int tag = 0; tag < 6; ++tag) Coefficients[tag]->setText(General7(coefficients[tag]));
}

// Records the state that Cancel returns to. Accepting a curve later changes Values and not saved_,
// so Cancel undoes that as well.
void TFncSimpleCubic::FormShow() {
  ShowValues();
  saved_ = Values;
}

// The range is assigned once the figure has been converted and found above 0, so a failure at
// either step leaves the old one in force. With 13000 in force, typing 0 shows the message and
// puts 13000 back in the edit.
void TFncSimpleCubic::EDFastDirRangeEnterValue(int tag) {
  KvC::TKvEdit* edit = tag == 0 ? EDFastDirRange : EDSlowDirRange;
  int32_t& range = tag == 0 ? Values.FastDirRange : Values.SlowDirRange;
  try {
    const int32_t value = edit->GetValueInt();
    // Thrown inside the try on purpose: the catch below then treats a bad range like a text that
    // is no number.
    if (value <= 0) throw platform::ConvertError(kRangeNotPositive);
    range = value;
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
    // The edit shows the range in force, not the figure refused.
    edit->setText(QString::number(range));
    return;
  }
  Publish();
}

void TFncSimpleCubic::EDA01EnterValue(int tag) {
  float* members[6] = {&Values.A01, &Values.B01, &Values.C01, &Values.A10, &Values.B10, &Values.C10};
  // Must precede the indexing of both arrays, which have six entries.
  if (tag < 0 || tag > 5) return;
  try {
    *members[tag] = TypedCoefficient(Coefficients[tag]);
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
    Coefficients[tag]->setText(General7(*members[tag]));
    return;
  }
  Publish();
}

void TFncSimpleCubic::BBOkClick() {
  // The values were published as they were entered, so a failed check warns and changes the
  // dialog's result but does not withdraw them.
  const int result = CheckResult(Values.CheckFailures());
  UpdateMovementUnits();
  done(result);
}

void TFncSimpleCubic::BBCancelClick() {
  // Entries took effect while the dialog was open; restoring the copy alone would leave them in
  // the mirror, so it is published again.
  Values = saved_;
  Publish();
  done(QDialog::Rejected);
}

// The curve dialog works on its own doubles, so rejecting it needs no undo here. On acceptance the
// six values are narrowed to the single precision the correction uses, shown in the edits and
// published.
void TFncSimpleCubic::BBTestClick() {
  FncCheckGraph = new TFncCheckGraph(this);
  FncCheckGraph->SetAll({Values.A01, Values.B01, Values.C01, Values.A10, Values.B10, Values.C10});
  if (FncCheckGraph->exec() == QDialog::Accepted) {
    Values.A01 = float(FncCheckGraph->a01);
    Values.B01 = float(FncCheckGraph->b01);
    Values.C01 = float(FncCheckGraph->c01);
    Values.A10 = float(FncCheckGraph->a10);
    Values.B10 = float(FncCheckGraph->b10);
    Values.C10 = float(FncCheckGraph->c10);
    ShowValues();
    Publish();
  }
  // The global is cleared before the dialog is destroyed, so it does not point to a dead object.
  // Without the delete each Test would leave another child dialog alive until this one goes.
  delete std::exchange(FncCheckGraph, nullptr);
}

// ---------------------------------------------------------------- advanced

namespace {

constexpr int kGridRows = 15;
// Row 0 is the heading, rows 1 and 2 hold the ranges, and rows 3 to 14 the coefficients: row r
// shows Coefficient(r − 3), so row 9 is ay01, index 6.
const char* const kRowCaptions[kGridRows] = {"",     "x range", "y range", "ax01", "bx01", "cx01", "ax10", "bx10",
                                             "cx10", "ay01",    "by01",    "cy01", "ay10", "by10", "cy10"};

}  // namespace

TFncAdvancedCubic::TFncAdvancedCubic(QWidget* parent)
    : QDialog(parent), DecimalSeparator(platform::SystemDecimalSeparator()) {
  setObjectName("FncAdvancedCubic");
  setWindowTitle("Advanced cubic nonlinearity correction");
  setModal(true);

  SGData = new QTableWidget(kGridRows, 3, this);
  SGData->setObjectName("SGData");
  SGData->horizontalHeader()->hide();
  SGData->verticalHeader()->hide();
  SGData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGData->setSelectionMode(QAbstractItemView::ContiguousSelection);
  SGData->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // Digits, Tab, Enter, Escape, Backspace, '-' and the decimal separator.
  SGData->setItemDelegate(new TGridCellDelegate(SGData, "SGDataEditor", [separator = DecimalSeparator](char16_t c) {
    return c < 128 && ((c >= '0' && c <= '9') || c == 9 || c == 13 || c == 27 || c == 8 || c == '-' ||
                       c == static_cast<unsigned char>(separator));
  }));
  const int widths[3] = {70, 100, 100};
  for (int column = 0; column < 3; ++column) SGData->setColumnWidth(column, widths[column]);
  for (int row = 0; row < kGridRows; ++row) {
    SGData->setRowHeight(row, 21);
    for (int column = 0; column < 3; ++column) {
      auto* item = new QTableWidgetItem();
      if (row == 0 || column == 0) {
        // The fixed row and column: captions, neither selected nor edited.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().button());
      }
      SGData->setItem(row, column, item);
    }
    SGData->item(row, 0)->setText(kRowCaptions[row]);
  }
  SGData->item(0, 1)->setText("x");
  SGData->item(0, 2)->setText("y");
  SGData->item(0, 1)->setTextAlignment(Qt::AlignCenter);
  SGData->item(0, 2)->setTextAlignment(Qt::AlignCenter);
  // Both scroll bars are off, so the whole grid has to fit: column widths 70 + 100 + 100, and 15
  // rows of 21 = 315 high, plus the frame on both sides. Changing a width or height above means
  // changing this sum.
  SGData->setFixedSize(70 + 200 + 2 * SGData->frameWidth(), kGridRows * 21 + 2 * SGData->frameWidth());

  auto* heading = new QLabel("Fast scan direction", this);
  heading->setObjectName("LBFastScanDirection");
  auto* xLabel = new QLabel("ax^3+bx^2+cx", this);
  auto* yLabel = new QLabel("ay^3+by^2+cy", this);

  QHBoxLayout* buttons = TestOkCancelRow(this, BBTest, BBOk, BBCancel);
  // Stays disabled until the current cell is in a coefficient row; SGDataSelectCell switches it.
  BBTest->setEnabled(false);
  connect(BBTest, &QPushButton::clicked, this, &TFncAdvancedCubic::BBTestClick);
  connect(BBOk, &QPushButton::clicked, this, &TFncAdvancedCubic::BBOkClick);
  // A plain reject is enough here: typed cells do not reach Values before OK, so there is nothing
  // to restore or publish again.
  connect(BBCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(SGData, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { SGDataSelectCell(row, column); });

  auto* grid = new QGridLayout();
  grid->addWidget(heading, 0, 0, Qt::AlignRight);
  // The table spans three layout rows so that the formulas stand beside their coefficients: the
  // first row is as high as heading and ranges (3 × 21, plus 4), the other two as six table rows
  // each (126), for the x and the y sets.
  grid->addWidget(SGData, 1, 0, 3, 1);
  grid->setRowMinimumHeight(1, 3 * 21 + 4);
  grid->addWidget(xLabel, 2, 1, Qt::AlignVCenter);
  grid->addWidget(yLabel, 3, 1, Qt::AlignVCenter);
  grid->setRowMinimumHeight(2, 6 * 21);
  grid->setRowMinimumHeight(3, 6 * 21);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  LoadSettings();
}

void TFncAdvancedCubic::FormDestroy() { SaveSettings(); }

namespace {

// Keys of column `d` ("x" or "y"): "adv_cubfd<d>" then the coefficient name.
const char* const kCoefficientNames[12] = {"ax01", "bx01", "cx01", "ax10", "bx10", "cx10",
                                           "ay01", "by01", "cy01", "ay10", "by10", "cy10"};
// Runs parallel to kCoefficientNames and to the order of TAdvancedColumn::Coefficient; one index k
// is used for all three, so they can only be reordered together.
const double kCoefficientDefaults[12] = {-6.265e-11, 6.49e-07, 1.226539, -7.42e-11, 1.254e-05, 0.496868,
                                         -6.265e-11, 6.49e-07, 1.226539, -7.42e-11, 1.254e-05, 0.496868};

}  // namespace

// As in the simple dialog, a missing settings file leaves the built-in defaults, and the values
// are published in both cases.
void TFncAdvancedCubic::LoadSettings() {
  if (SettingsFile) {
    const platform::IniFile& file = *SettingsFile;
    Values.FastX.RangeX = file.ReadInteger(kSection, "adv_cubfdxrangex", 13000);
    Values.FastX.RangeY = file.ReadInteger(kSection, "adv_cubfdxrangey", 18000);
    Values.FastY.RangeX = file.ReadInteger(kSection, "adv_cubfdyrangex", 18000);
    Values.FastY.RangeY = file.ReadInteger(kSection, "adv_cubfdyrangey", 13000);
    for (int column = 0; column < 2; ++column) {
      TAdvancedColumn& values = column == 0 ? Values.FastX : Values.FastY;
      const std::string prefix = column == 0 ? "adv_cubfdx" : "adv_cubfdy";
      // Column 1 with k = 4 reads the key adv_cubfdybx10. Coefficient returns null outside 0 to
      // 11, so this bound is what makes the dereference valid.
      for (int k = 0; k < 12; ++k)
        *values.Coefficient(k) = float(file.ReadFloat(kSection, prefix + kCoefficientNames[k], kCoefficientDefaults[k]));
    }
  }
  Publish();
}

void TFncAdvancedCubic::SaveSettings() {
  if (!SettingsFile) return;
  platform::IniFile& file = *SettingsFile;
  file.WriteInteger(kSection, "adv_cubfdxrangex", Values.FastX.RangeX);
  file.WriteInteger(kSection, "adv_cubfdxrangey", Values.FastX.RangeY);
  file.WriteInteger(kSection, "adv_cubfdyrangex", Values.FastY.RangeX);
  file.WriteInteger(kSection, "adv_cubfdyrangey", Values.FastY.RangeY);
  for (int column = 0; column < 2; ++column) {
    const TAdvancedColumn& values = column == 0 ? Values.FastX : Values.FastY;
    const std::string prefix = column == 0 ? "adv_cubfdx" : "adv_cubfdy";
    // The column is const here, which selects the overload that returns the value instead of a
    // pointer.
    for (int k = 0; k < 12; ++k) file.WriteFloat(kSection, prefix + kCoefficientNames[k], values.Coefficient(k));
  }
}

// Called after loading and from OK, not while cells are edited, so a half-filled grid has no
// effect on a scan.
void TFncAdvancedCubic::Publish() {
  CorrectionMirror().PublishAdvanced(Values);
  if (FCalibrate) FCalibrate->PublishCalibration();
}

// Without the movement window pattern 0 is assumed, which means the column for fast X. The
// built-in ranges give 13000 for either column.
int32_t TFncAdvancedCubic::XRange() const { return Values.Range(FMovement ? FMovement->Pattern : 0); }

void TFncAdvancedCubic::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A restore by the window system must not refill the grid, or figures typed but not yet accepted
  // would be lost.
  if (!event->spontaneous()) FormShow();
}

// Refills all cells from Values at each opening, which also drops whatever text a cancelled
// session left in the grid.
void TFncAdvancedCubic::FormShow() {
  for (int column = 1; column <= 2; ++column) {
    const TAdvancedColumn& values = column == 1 ? Values.FastX : Values.FastY;
    SGData->item(1, column)->setText(QString::number(values.RangeX));
    SGData->item(2, column)->setText(QString::number(values.RangeY));
    for (int k = 0; k < 12; ++k) SGData->item(3 + k, column)->setText(General7(values.Coefficient(k)));
  }
}

// Rows 0 to 2 are the heading and the ranges and belong to no coefficient set, so there is no
// curve to test.
void TFncAdvancedCubic::SGDataSelectCell(int row, int) { BBTest->setEnabled(row > 2); }

void TFncAdvancedCubic::BBOkClick() {
  // All cells are parsed into this copy, and Values is replaced in one step after the last check;
  // an exception on the way leaves it untouched.
  TAdvancedCubicValues read = Values;
  auto cell = [this](int row, int column) { return SGData->item(row, column)->text().toStdString(); };
  try {
    // Ranges are read as reals and truncated: 13000.7 becomes 13000. A text of 0.5 becomes 0,
    // which the test after the loop refuses.
    read.FastX.RangeX = platform::TruncToInt(platform::StrToFloat(cell(1, 1)));
    read.FastX.RangeY = platform::TruncToInt(platform::StrToFloat(cell(2, 1)));
    read.FastY.RangeX = platform::TruncToInt(platform::StrToFloat(cell(1, 2)));
    read.FastY.RangeY = platform::TruncToInt(platform::StrToFloat(cell(2, 2)));
    for (int column = 1; column <= 2; ++column) {
      TAdvancedColumn& values = column == 1 ? read.FastX : read.FastY;
      for (int k = 0; k < 12; ++k) *values.Coefficient(k) = float(platform::StrToFloat(cell(3 + k, column)));
    }
    for (const TAdvancedColumn* values : {&read.FastX, &read.FastY})
      if (values->RangeX <= 0 || values->RangeY <= 0) throw platform::ConvertError(kRangeNotPositive);
  } catch (const platform::ConvertError& error) {
    // Half a grid taken would pair new coefficients with old ones of the
    // same set: nothing is taken and the dialog stays open for the fix.
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
    return;
  }
  Values = read;
  // Published before the check, so the new values are already in force while its warnings are on
  // screen, and a failing set is kept like a passing one.
  Publish();
  const int result = CheckResult(Values.CheckFailures());
  UpdateMovementUnits();
  done(result);
}

// Tests the six coefficients around the current cell, sets 01 and 10 of one axis. They are taken
// from the cell texts, so edits that OK has not accepted yet can be tried.
void TFncAdvancedCubic::BBTestClick() {
  // Remembered because the selection is changed below; the same cell is made current again at the
  // end.
  const int row = SGData->currentRow();
  const int column = SGData->currentColumn();
  if (row < 3 || column < 1) return;
  // Integer division finds the first row of the block of six: row 8 gives 5 / 6 = 0 and starts at
  // 3, row 11 gives 8 / 6 = 1 and starts at 9, the ay01 row.
  const int first = (row - 3) / 6 * 6 + 3;
  double values[6];
  try {
    for (int k = 0; k < 6; ++k) values[k] = platform::StrToFloat(SGData->item(first + k, column)->text().toStdString());
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
    return;
  }
  FncCheckGraph = new TFncCheckGraph(this);
  FncCheckGraph->SetAll(values);
  // Marks the six cells under test while the curve dialog is open.
  SGData->setRangeSelected(QTableWidgetSelectionRange(first, column, first + 5, column), true);
  if (FncCheckGraph->exec() == QDialog::Accepted) {
    const double result[6] = {FncCheckGraph->a01, FncCheckGraph->b01, FncCheckGraph->c01,
                              FncCheckGraph->a10, FncCheckGraph->b10, FncCheckGraph->c10};
    // The result goes into the cells only, rounded to seven digits; it reaches Values and the scan
    // when OK reads the grid.
    for (int k = 0; k < 6; ++k) SGData->item(first + k, column)->setText(General7(result[k]));
  }
  SGData->clearSelection();
  SGData->setCurrentCell(row, column);
  delete std::exchange(FncCheckGraph, nullptr);
}
