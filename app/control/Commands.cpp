/*
 * Builds a tabbed dialog for sending single commands to a controller by hand, and runs three
 * background loops behind it: a port scan, a status poll and a memory test. A click or an Enter
 * goes through a guard that turns a bad number into a message box, then the handler reads its
 * edits, sends through one shared link check, and shows the result or a failure box. The loops
 * send through the same check and hand their results to the dialog's thread for display. A global
 * pointer per loop marks it as running, and the dialog stops all three loops before it goes away.
 */
#include "app/control/Commands.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <tuple>

#include "app/control/CommandsText.h"
#include "components/KvTrackBar.h"
#include "platform/Codepage.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Process.h"

using KvC::TKvEdit;
using KvC::TKvTrackBar;

// The three worker pointers double as running flags: a start button that finds its pointer set
// asks that worker to stop instead of making a second one. They go back to null in the worker's
// end handler, or in StopWorker when the console closes.
TFCommands* FCommands = nullptr;
TScanPortsThread* ScanPortsThread = nullptr;
TScanStatusThread* ScanStatusThread = nullptr;
TTestMemoryTread* TestMemoryTread = nullptr;

namespace {

// The largest numbers of the command fields that hexadecimal edits and grid
// cells fill.
constexpr uint32_t kLargestPort = 0xFF;
constexpr uint32_t kLargestWord = 0xFFFF;

// A number typed for a command field that holds up to `largest`. Cut down to
// the field, a negative or wider one would go out as another port or value,
// so it is refused as a text that is no number is.
uint32_t InField(int32_t value, const QString& text, uint32_t largest) {
  const std::string typed = "'" + text.toStdString() + "'";
  // The sign is tested before the cast, because -1 would turn into 0xFFFFFFFF, which passes the
  // size test when `largest` is the full 32-bit range, as it is for the fill byte.
  if (value < 0) throw platform::ConvertError(typed + " is negative");
  // With `largest` at FF, a typed 1FF (511) is refused here; cast to a byte it would have gone out
  // as port FF.
  if (static_cast<uint32_t>(value) > largest)
    throw platform::ConvertError(typed + " is larger than " + platform::IntToHex(largest, 2));
  return static_cast<uint32_t>(value);
}

// The edit's text goes along so that an error can quote what was typed. As the result never
// exceeds `largest`, callers can narrow it to the field's type without loss.
uint32_t HexEdit(const TKvEdit* edit, uint32_t largest) { return InField(edit->GetValueInt(), edit->text(), largest); }

// A grid cell read as hexadecimal: an empty cell gives 0, a text that is not
// wholly a hexadecimal number is refused as a bad edit is.
uint32_t HexCell(const QString& text, uint32_t largest) {
  // Spaces count as empty, so a cell holding only blanks gives 0. An error still quotes the cell's
  // text untrimmed.
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? 0 : InField(platform::HexToInt(trimmed.toStdString()), text, largest);
}

QString Hex4(uint16_t value) { return QString::fromStdString(platform::IntToHex(value, 4)); }
QString Hex2(uint8_t value) { return QString::fromStdString(platform::IntToHex(value, 2)); }

// Workers sleep in short slices, so that a stop or a closing console never
// waits out a long interval.
void Pause(const platform::Thread& thread, const std::atomic<uint32_t>& interval) {
  // The interval is loaded again on each pass, so a change made while the worker waits takes
  // effect within about 20 ms: cut from 5000 to 100 when 300 ms have gone by, it ends the wait on
  // the next pass. An interval of 0 returns at once.
  const uint64_t start = platform::TickCountMs();
  for (;;) {
    const uint64_t elapsed = platform::TickCountMs() - start;
    const uint32_t wanted = interval.load();
    if (thread.Terminated() || elapsed >= wanted) return;
    // The test above has made sure that `elapsed` is below `wanted`, so the unsigned difference
    // can't wrap. With 200 wanted and 190 gone, the last slice is 10 ms, not 20.
    platform::Sleep(static_cast<uint32_t>(std::min<uint64_t>(wanted - elapsed, 20)));
  }
}

// A setup without a LinkOpen callback counts as having its link open.
bool LinkClosed(const TCommandsSetup& setup) { return setup.LinkOpen && !setup.LinkOpen(); }

// The link is looked at again after the command: a transfer that broke it
// has read nothing and still reports success.
bool SendCommand(const TCommandsSetup& setup, const std::function<bool(IBasicCommand&)>& call) {
  // The parts run from left to right and stop at the first false one: without a command object, or
  // with the link already closed, nothing is called. A false result therefore doesn't tell the
  // reason, and the reporting code asks LinkClosed again to find it.
  return setup.Command && !LinkClosed(setup) && call(*setup.Command) && !LinkClosed(setup);
}

// A worker whose command threw has ended without a report of its own.
template <class Thread>
void StopWorker(Thread*& worker) {
  // The global is taken by reference so that it can be cleared at the end, while the wait below
  // works on this local copy.
  Thread* running = worker;
  if (!running) return;
  // The end handler would touch a console that is going away.
  running->SetOnTerminate(nullptr);
  // This only asks the worker to stop. A pausing worker notices within about 20 ms, but one inside
  // a command finishes that command first, so the wait can last as long as a transfer.
  running->Terminate();
  // The worker may be waiting for a display step on this thread, or inside a
  // command whose failure box is shown here.
  platform::WaitServingSentMessages([running] { return running->Finished(); });
  // The end handler that normally clears the global was removed above, so it has to be cleared
  // here. That also makes a second call for the same worker do nothing.
  worker = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- workers

TScanPortsThread::TScanPortsThread(TFCommands* form) : platform::Thread(true), Form(form) {
  // Since the worker is to free itself when it ends, no one deletes it, and the global pointer to
  // it must not outlive its end.
  SetFreeOnTerminate(true);
}
TScanPortsThread::~TScanPortsThread() = default;

// Each round waits, reads three ports in one command and passes the values to the console. The
// wait comes first, so the first values appear one interval after the start. A failed read ends
// the loop without calling Failed(); the button then returns to "Start" through the end handler.
void TScanPortsThread::Execute() {
  const TCommandsSetup& setup = Form->Setup();
  // Empty grid cells arrive as port 0, which the single-port buttons refuse to send. The command
  // needs three ports, so a grid with 5, an empty cell and 7 scans ports 5, 1 and 7.
  for (uint8_t& port : Ports)
    if (port == 0) port = 1;
  while (!Terminated()) {
    Pause(*this, Interval);
    // A stop request also ends the pause, so it is tested again here before another command goes
    // out.
    if (Terminated()) break;
    if (!SendCommand(setup, [this](IBasicCommand& c) { return c.ReadSeveralPorts(3, Ports.data(), Values.data()); }))
      break;
    // The display step carries its own copy of the values and doesn't depend on the member that
    // the next read fills.
    const std::array<uint16_t, 3> values = Values;
    // The console waits for its workers before it goes, so Form is alive.
    Synchronize([this, values] { Form->ShowScannedPorts(values); });
  }
}

TScanStatusThread::TScanStatusThread(TFCommands* form) : platform::Thread(true), Form(form) {
  SetFreeOnTerminate(true);
}
TScanStatusThread::~TScanStatusThread() = default;

// The same loop as the port scan, with one status record per round. The display step reads the
// Status member itself, which works because the worker waits in Synchronize and doesn't read the
// next record until the current one is shown.
void TScanStatusThread::Execute() {
  const TCommandsSetup& setup = Form->Setup();
  while (!Terminated()) {
    Pause(*this, Interval);
    if (Terminated()) break;
    if (!SendCommand(setup, [this](IBasicCommand& c) { return c.ReadStatus(Status); })) break;
    Synchronize([this] { Form->ShowStatus(Status); });
  }
}

TTestMemoryTread::TTestMemoryTread(TFCommands* form) : platform::Thread(true), Form(form) {
  SetFreeOnTerminate(true);
}
TTestMemoryTread::~TTestMemoryTread() = default;

// Message is set by the worker and read on the console's thread. The worker waits for the display
// step, so it can't change the text while the memo takes it.
void TTestMemoryTread::AddMessage() {
  Synchronize([this] { Form->AddMemoLine(Message); });
}

// Tests growing blocks from the same start address: 1 byte, then 2, up to NumBytes, each written,
// read back and compared. A count of 10 thus moves 1 + 2 + ... + 10 = 55 bytes each way. The first
// failure or mismatch ends the test, and a count of 0 ends it without a memo line from the loop.
void TTestMemoryTread::Execute() {
  const TCommandsSetup& setup = Form->Setup();
  // The detailed steps go to the optional Trace callback; the memo gets the size of each pass and
  // the reason for an early end.
  const auto trace = [&setup](const char* line) {
    if (setup.Trace) setup.Trace(line);
  };
  const auto failure = [&](uint32_t size) {
    const std::string count = "num bytes = " + std::to_string(size);
    // A closed link is reported ahead of LastError, since a transfer that broke the link may have
    // reported success and left no error of its own. Either way the block size is added, as in
    // "(num bytes = 5)".
    if (LinkClosed(setup)) {
      Message = std::string(kNoLinkReport) + " (" + count + ")";
    } else {
      Message = setup.LastError ? setup.LastError() + " (" + count + ")" : count;
    }
    AddMessage();
  };
  // Both buffers are allocated once for the largest block, and pass `i` uses their first `i`
  // bytes.
  std::vector<uint8_t> written(NumBytes), read(NumBytes);
  for (uint32_t i = 1; i <= NumBytes; ++i) {
    Message = "Test " + std::to_string(i) + " bytes";
    AddMessage();
    std::minstd_rand generator(static_cast<uint32_t>(std::time(nullptr)));
    for (uint32_t k = 0; k < i; ++k) written[k] = static_cast<uint8_t>(generator());
    // The stop request is tested before each transfer and before the comparison, so a stop takes
    // effect between steps and a command under way is left to finish.
    if (Terminated()) break;
    trace("Try write to memory");
    // Nothing is cut off here, because BBMemTestClick refuses counts above 65535 before it makes
    // the worker.
    const auto size = static_cast<uint16_t>(i);
    if (!SendCommand(setup, [&](IBasicCommand& c) { return c.WriteMemory(Address, size, written.data()); })) {
      failure(i);
      break;
    }
    trace("Written ok!");
    if (Terminated()) break;
    trace("Try read from memory");
    if (!SendCommand(setup, [&](IBasicCommand& c) { return c.ReadMemory(Address, size, read.data()); })) {
      failure(i);
      break;
    }
    trace("Read ok!");
    if (Terminated()) break;
    trace("Test result...");
    // Both commands succeeded at this point, so a difference has its own text and doesn't go
    // through failure(), which would add a LastError that has nothing to do with it.
    if (std::memcmp(written.data(), read.data(), i) != 0) {
      Message = "Check sum error (num bytes = " + std::to_string(i) + ")";
      AddMessage();
      break;
    }
    trace("Ok!\n");
  }
  // Tested after the loop, whichever way it ended, so a stop requested during the last pass is
  // noted in the memo too.
  if (Terminated()) {
    Message = "User aborted";
    AddMessage();
  }
}

// ---------------------------------------------------------------- form

TFCommands::TFCommands(TCommandsSetup setup, QWidget* parent)
    : QDialog(parent), Command(setup.Command), MemBuffer(kMemBufferSize), setup_(std::move(setup)) {
  Build();
}

// The workers must be gone before the members and child widgets are destroyed, because they use
// the setup through Form and their display steps write to the labels and the memo.
TFCommands::~TFCommands() {
  StopWorkers();
  // The global is cleared only if it points to this console, so destroying one instance doesn't
  // lose the pointer to another.
  if (FCommands == this) FCommands = nullptr;
}

// Does the destructor's work ahead of time. Running both is harmless: the second pass finds null
// worker pointers and a global that no longer points here.
void TFCommands::FormDestroy() {
  StopWorkers();
  if (FCommands == this) FCommands = nullptr;
}

// The workers are stopped one after another, and each call returns only when its worker has
// finished.
void TFCommands::StopWorkers() {
  StopWorker(ScanPortsThread);
  StopWorker(ScanStatusThread);
  StopWorker(TestMemoryTread);
}

size_t TFCommands::ParseHexBytes(std::string_view text, uint8_t* buffer, size_t capacity) {
  // The leading `::` picks the free function; without it the method would call itself without end.
  return ::ParseHexBytes(text, buffer, capacity);
}

std::string TFCommands::BytesToHex(const uint8_t* bytes, size_t count) { return ::BytesToHex(bytes, count); }

TKvEdit* TFCommands::NewEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, const QString& text) {
  // A MakeEdit callback lets the owner of the console supply its own kind of edit. It gets the
  // parent, as the plain edit does.
  TKvEdit* edit = setup_.MakeEdit ? setup_.MakeEdit(parent) : new TKvEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->SetTypeValue(kind);
  edit->setText(text);
  // The starting text is also kept as the edit's default value.
  edit->DefaultValue = text;
  return edit;
}

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QLatin1String(name));
  // Enter in an edit enters its value; in a dialog it would also press the
  // first button ("Get info") and send its commands.
  b->setAutoDefault(false);
  return b;
}

QLabel* Static(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QLatin1String(name));
  for (const char* item : items) c->addItem(QString::fromUtf8(item));
  c->setCurrentIndex(0);
  return c;
}

}  // namespace

// Runs once, from the constructor, and makes one block per tab. The handlers find most widgets
// later by object name, so a name given here must match the one used in the handler; the scan and
// control columns are kept in arrays instead.
void TFCommands::Build() {
  setObjectName(QStringLiteral("FCommands"));
  setWindowTitle(QStringLiteral("Commands"));
  if (setup_.ToolWindow) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  } else {
    setWindowFlags(Qt::Window);
  }
  setSizeGripEnabled(true);
  auto* top = new QVBoxLayout(this);
  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(QStringLiteral("PageControl1"));
  top->addWidget(pageControl_);
  // Ties a button to a handler method. Each click goes through Guard, so a ConvertError becomes a
  // message box and doesn't escape into Qt's event loop, which isn't made to pass exceptions on.
  const auto hook = [this](QAbstractButton* b, void (TFCommands::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
  };
  // The same protection for Enter in an edit. The sending object is ignored, so a handler that
  // serves several edits must capture its index, as the control columns do.
  const auto enter = [this](TKvEdit* e, std::function<void()> handler) {
    e->OnEnterValue = [this, handler](KvC::TObject*) { Guard(handler); };
  };

  // MICRO_INFO
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    hook(Button(page, "BBGetInfo", "Get info"), &TFCommands::BBGetInfoClick);
    g->addWidget(page->findChild<QPushButton*>("BBGetInfo"), 0, 0);
    const char* names[] = {"STDeviceInfo",      "STManufacturerInfo", "STDeviceVersion",
                           "STFirstPacketSize", "STMaxOutPacketSize", "STMaxInPacketSize"};
    const char* labels[] = {"Device info",      "Manufacturer info",   "Device version",
                            "First packet size", "Max out packet size", "Max in packet size"};
    // The two arrays are matched by index, and row 0 belongs to the button, so entry `i` goes to
    // row `i + 1`.
    for (int i = 0; i < 6; ++i) {
      g->addWidget(new QLabel(QString::fromUtf8(labels[i]), page), i + 1, 0);
      QLabel* value = Static(page, names[i], "No");
      value->setFrameShape(QFrame::StyledPanel);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      g->addWidget(value, i + 1, 1);
    }
    g->addWidget(NewEdit(page, "EDNumBytes", KvC::tvDecimal, QStringLiteral("30")), 7, 0);
    g->addWidget(new QLabel(QStringLiteral("bytes"), page), 7, 1);
    g->setColumnStretch(1, 1);
    g->setRowStretch(8, 1);
    pageControl_->addTab(page, QStringLiteral("MICRO_INFO"));
  }

  // WRITE_PORT / READ_PORT
  {
    auto* page = new QWidget;
    auto* h = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    h->addLayout(left);

    auto* single = new QGroupBox(QStringLiteral(" Single port "), page);
    auto* sg = new QGridLayout(single);
    sg->addWidget(new QLabel(QStringLiteral("Port"), single), 0, 0);
    sg->addWidget(NewEdit(single, "EDPort", KvC::tvHexadecimal, QStringLiteral("0")), 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("Value"), single), 1, 0);
    sg->addWidget(NewEdit(single, "EDPortValue", KvC::tvHexadecimal, QStringLiteral("0")), 1, 1);
    QPushButton* b = Button(single, "BBWriteSinglePort", "Write");
    hook(b, &TFCommands::BBWriteSinglePortClick);
    sg->addWidget(b, 2, 0);
    b = Button(single, "BBReadSinglePort", "Read");
    hook(b, &TFCommands::BBReadSinglePortClick);
    sg->addWidget(b, 2, 1);
    left->addWidget(single);

    auto* several = new QGroupBox(QStringLiteral(" Several ports "), page);
    auto* vg = new QGridLayout(several);
    vg->addWidget(new QLabel(QStringLiteral("Ports"), several), 0, 0);
    TKvEdit* numPorts = NewEdit(several, "EDNumPorts", KvC::tvDecimal, QStringLiteral("3"));
    enter(numPorts, [this] { EDNumPortsEnterValue(); });
    vg->addWidget(numPorts, 0, 1);
    // Four rows are the header row and the three ports that EDNumPorts starts with, so the two
    // starting values have to agree. The scan reads rows 1 to 3 of this same grid.
    auto* grid = new QTableWidget(4, 2, several);
    grid->setObjectName(QStringLiteral("SGSeveralPorts"));
    // Row 0 is the grid's header row, as the handlers count rows from 1.
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setDefaultSectionSize(22);
    // Room for the four starting rows of 22 pixels and 6 more for the frame: 94 in all.
    grid->setMinimumHeight(4 * 22 + 6);
    vg->addWidget(grid, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (auto [name, caption, handler] :
         {std::tuple{"BBWriteSeveralPorts", "Write", &TFCommands::BBWriteSeveralPortsClick},
          std::tuple{"BBReadSeveralPorts", "Read", &TFCommands::BBReadSeveralPortsClick},
          std::tuple{"BBGenerateSeveralPorts", "Generate", &TFCommands::BBGenerateSeveralPortsClick}}) {
      QPushButton* button = Button(several, name, caption);
      hook(button, handler);
      buttons->addWidget(button);
    }
    vg->addLayout(buttons, 2, 0, 1, 2);
    left->addWidget(several);
    left->addStretch(1);

    auto* scan = new QGroupBox(QStringLiteral(" Scan "), page);
    auto* cv = new QVBoxLayout(scan);
    b = Button(scan, "BBStartStop", "Start");
    hook(b, &TFCommands::BBStartStopClick);
    cv->addWidget(b);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(QStringLiteral("Interval, ms"), scan));
    TKvEdit* interval = NewEdit(scan, "EDInterval", KvC::tvDecimal, QStringLiteral("200"));
    // Any interval the console takes shows whole.
    interval->setMinimumWidth(KvC::EditWidth(interval, {QString::number(std::numeric_limits<int32_t>::max())}));
    // The limit is 70 pixels unless the widest number needs more, so the maximum never falls below
    // the minimum set above.
    interval->setMaximumWidth(std::max(70, interval->minimumWidth()));
    enter(interval, [this] { EDIntervalEnterValue(); });
    intervalRow->addWidget(interval);
    cv->addLayout(intervalRow);
    auto* cg = new QGridLayout;
    cv->addLayout(cg, 1);
    // The index runs from 0 and the object names from 1, so column 0 holds STS1 and PBS1. The
    // three columns show the three values of one scan round.
    for (int k = 0; k < 3; ++k) {
      const std::string n = std::to_string(k + 1);
      stS_[k] = Static(scan, ("STS" + n).c_str(), "0000");
      stS_[k]->setAlignment(Qt::AlignCenter);
      pbS_[k] = new QProgressBar(scan);
      pbS_[k]->setObjectName(QString::fromStdString("PBS" + n));
      pbS_[k]->setOrientation(Qt::Vertical);
      // The range covers every 16-bit value, which matters because a progress bar ignores values
      // outside its range.
      pbS_[k]->setRange(0, 65535);
      pbS_[k]->setValue(0);
      pbS_[k]->setTextVisible(false);
      pbS_[k]->setMinimumHeight(120);
      cg->addWidget(stS_[k], 0, k);
      cg->addWidget(pbS_[k], 1, k, Qt::AlignHCenter);
    }
    h->addWidget(scan);

    auto* control = new QGroupBox(QStringLiteral(" Control "), page);
    auto* kg = new QGridLayout(control);
    for (int k = 0; k < 3; ++k) {
      const std::string n = std::to_string(k + 1);
      stC_[k] = Static(control, ("STC" + n).c_str(), "0000");
      stC_[k]->setAlignment(Qt::AlignCenter);
      tbC_[k] = new TKvTrackBar(Qt::Vertical, control);
      tbC_[k]->setObjectName(QString::fromStdString("TBC" + n));
      tbC_[k]->setRange(0, 65535);
      tbC_[k]->setTickInterval(6500);
      tbC_[k]->setTickPosition(QSlider::TicksBothSides);
      // The bar runs against the port value: position 65535 stands for value 0, which fits the
      // "0000" shown above it.
      tbC_[k]->setValue(65535);
      tbC_[k]->setMinimumHeight(120);
      tbC_[k]->setProperty("Tag", k);
      // Attached after the starting position is set; the other way round, building the dialog
      // would already send a write command.
      tbC_[k]->OnChange = [this, k](KvC::TObject*) { Guard([this, k] { TBC1Change(k); }); };
      edC_[k] = NewEdit(control, ("EDC" + n).c_str(), KvC::tvHexadecimal, QStringLiteral("0"));
      edC_[k]->setProperty("Tag", k);
      edC_[k]->setMaximumWidth(60);
      enter(edC_[k], [this, k] { EDC1EnterValue(k); });
      kg->addWidget(stC_[k], 0, k);
      kg->addWidget(tbC_[k], 1, k, Qt::AlignHCenter);
      kg->addWidget(edC_[k], 2, k);
    }
    h->addWidget(control);
    pageControl_->addTab(page, QStringLiteral("WRITE_PORT / READ_PORT"));
    // SetGridCell looks for the grid from the dialog downwards, so the header cells can be filled
    // only now that addTab has made the page part of the dialog.
    SetGridCell(0, 0, QStringLiteral("Port"));
    SetGridCell(0, 1, QStringLiteral("Value"));
  }

  // WRITE_MEM / READ_MEM
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Num bytes"), page), 0, 0);
    g->addWidget(NewEdit(page, "EDMemNumBytes", KvC::tvDecimal, QStringLiteral("10")), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Address"), page), 0, 2);
    g->addWidget(NewEdit(page, "EDMemAddress", KvC::tvHexadecimal, QStringLiteral("00")), 0, 3);
    auto* row = new QHBoxLayout;
    for (auto [name, caption, handler] :
         {std::tuple{"BBMemGenerate", "Generate", &TFCommands::BBMemGenerateClick},
          std::tuple{"BBMemRandom", "Random gen", &TFCommands::BBMemRandomClick},
          std::tuple{"BBMemFill", "Fill", &TFCommands::BBMemFillClick}}) {
      QPushButton* button = Button(page, name, caption);
      hook(button, handler);
      row->addWidget(button);
    }
    TKvEdit* fill = NewEdit(page, "EDMemFill", KvC::tvHexadecimal, QStringLiteral("0"));
    fill->setMaximumWidth(50);
    row->addWidget(fill);
    QPushButton* clear = Button(page, "BBMemClearOutBuf", "Clear");
    hook(clear, &TFCommands::BBMemClearOutBufClick);
    row->addWidget(clear);
    row->addStretch(1);
    g->addLayout(row, 1, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Input"), page), 2, 0);
    auto* input = new QLineEdit(page);
    input->setObjectName(QStringLiteral("EDWriteMem"));
    // A line edit cuts its text at its length limit without a word, which
    // would write a shortened block. Tokens may be of any length, so no limit
    // holds every text the parser takes: the text reaches the size check
    // whole, and the count check refuses what does not fit.
    input->setMaxLength(std::numeric_limits<int>::max());
    g->addWidget(input, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Output"), page), 3, 0, Qt::AlignTop);
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->addWidget(memo, 3, 1, 1, 3);
    auto* actions = new QHBoxLayout;
    for (auto [name, caption, handler] : {std::tuple{"BBMemWrite", "Write", &TFCommands::BBMemWriteClick},
                                          std::tuple{"BBMemRead", "Read", &TFCommands::BBMemReadClick},
                                          std::tuple{"BBMemTest", "Test", &TFCommands::BBMemTestClick}}) {
      QPushButton* button = Button(page, name, caption);
      hook(button, handler);
      actions->addWidget(button);
    }
    page->findChild<QPushButton*>("BBMemTest")
        ->setToolTip(QString::fromUtf8("Тестирование записи и чтения начиная с указанного адреса.\r\n"
                                       "Колличество от 1 до Num bytes."));
    actions->addStretch(1);
    g->addLayout(actions, 4, 1, 1, 3);
    g->setRowStretch(3, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    pageControl_->addTab(page, QStringLiteral("WRITE_MEM / READ_MEM"));
  }

  // START_SCAN
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    QPushButton* start = Button(page, "BBStartScan", "StartScan");
    hook(start, &TFCommands::BBStartScanClick);
    g->addWidget(start, 0, 0);
    g->addWidget(Combo(page, "SBScanDirection",
                       {"Forward and backward scan", "Forward scan only", "Backward scan only"}),
                 1, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Count points"), page), 2, 0);
    g->addWidget(NewEdit(page, "EDNumPointsScan", KvC::tvDecimal, QStringLiteral("128")), 2, 1);
    g->addWidget(Combo(page, "CBModeAFM", {"STATIC", "DYNAMIC"}), 3, 0, 1, 2);
    g->addWidget(Combo(page, "CBLIFT", {"Normal", "LIFT mode"}), 4, 0, 1, 2);
    g->setRowStretch(5, 1);
    g->setColumnStretch(2, 1);
    pageControl_->addTab(page, QStringLiteral("START_SCAN"));
  }

  // AUTO_MOVE
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    QPushButton* b = Button(page, "BBSendAutoMove", "Start automove");
    hook(b, &TFCommands::BBSendAutoMoveClick);
    g->addWidget(b, 0, 0);
    b = Button(page, "BBStopAutoMove", "Stop automove");
    hook(b, &TFCommands::BBStopAutoMoveClick);
    g->addWidget(b, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Stop criterion"), page), 2, 0);
    g->addWidget(NewEdit(page, "EDAutoMoveStopCrit", KvC::tvHexadecimal, QStringLiteral("7FFF")), 2, 1);
    g->setRowStretch(3, 1);
    g->setColumnStretch(2, 1);
    pageControl_->addTab(page, QStringLiteral("AUTO_MOVE"));
  }

  // READ_STATUS
  {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    QPushButton* b = Button(page, "BBUpdateStatus", "Update status");
    hook(b, &TFCommands::BBUpdateStatusClick);
    g->addWidget(b, 0, 0);
    auto* autoGroup = new QGroupBox(QStringLiteral(" Auto "), page);
    auto* ag = new QGridLayout(autoGroup);
    b = Button(autoGroup, "BBAutoScanStatus", "Start");
    hook(b, &TFCommands::BBAutoScanStatusClick);
    ag->addWidget(b, 0, 0, 1, 2);
    ag->addWidget(new QLabel(QStringLiteral("Interval, ms"), autoGroup), 1, 0);
    TKvEdit* interval = NewEdit(autoGroup, "EDScanStatusInterval", KvC::tvDecimal, QStringLiteral("200"));
    interval->setMinimumWidth(KvC::EditWidth(interval, {QString::number(std::numeric_limits<int32_t>::max())}));
    enter(interval, [this] { EDScanStatusIntervalEnterValue(); });
    ag->addWidget(interval, 1, 1);
    g->addWidget(autoGroup, 1, 0);
    QLabel* status = Static(page, "STStatus", "");
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    g->addWidget(status, 2, 0, 1, 2);
    g->setRowStretch(3, 1);
    g->setColumnStretch(1, 1);
    pageControl_->addTab(page, QStringLiteral("READ_STATUS"));
  }
  resize(860, 440);
}

// Every handler reads its edits before it sends, so a text that is no
// number ends it here with nothing sent.
void TFCommands::Guard(const std::function<void()>& handler) {
  // Only conversion errors are turned into a box here; any other exception passes through to the
  // caller.
  try {
    handler();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, std::string(kParameterBoxText) + "\n" + error.what(), "Error",
                         platform::BoxIcon::Error);
  }
}

// The handlers' way to a command, on the console's own thread. The workers call SendCommand with
// the same setup, so both follow the same link rules.
bool TFCommands::Send(const std::function<bool(IBasicCommand&)>& call) const { return SendCommand(setup_, call); }

void TFCommands::Failed() {
  // The link is asked first, so a command lost to a closed link is reported as that and not as a
  // failed function. After it comes the setup's own report, and the general text is used when
  // there is none.
  if (LinkClosed(setup_)) {
    platform::MessageBox(nullptr, kNoLinkReport, "Information", platform::BoxIcon::Information);
  } else if (setup_.ReportFailure) {
    setup_.ReportFailure();
  } else {
    platform::MessageBox(nullptr, kFunctionErrorText, "Information", platform::BoxIcon::Information);
  }
}

namespace {
// The search goes down through all nested pages and groups and gives null when no widget has both
// this name and this type. The handlers use the result directly, so a widget renamed or retyped in
// Build has to be changed in them too.
template <class W>
W* Child(const QObject* form, const char* name) {
  return form->findChild<W*>(QLatin1String(name));
}
TKvEdit* Edit(const QObject* form, const char* name) { return Child<TKvEdit>(form, name); }
}  // namespace

void TFCommands::BBGetInfoClick() {
  using Reader = bool (IBasicCommand::*)(uint16_t, uint8_t*);
  // The three text blocks are read by methods of one shape, so each is paired with the label that
  // shows it. A block that fails brings up its own box, and the loop goes on with the next one.
  const std::pair<Reader, const char*> blocks[] = {{&IBasicCommand::GetDeviceInfo, "STDeviceInfo"},
                                                   {&IBasicCommand::GetManufacturerInfo, "STManufacturerInfo"},
                                                   {&IBasicCommand::GetDeviceVersion, "STDeviceVersion"}};
  for (const auto& [reader, name] : blocks) {
    // One byte more than the 50 asked for, and zeroed for each block: even a reply that fills
    // bytes 0 to 49 leaves a zero in byte 50, which ends the text for the conversion below.
    uint8_t buffer[51] = {};
    if (Send([&, reader = reader](IBasicCommand& c) { return (c.*reader)(50, buffer); })) {
      // The controller's texts are 8-bit, in the system's Cyrillic code page.
      Child<QLabel>(this, name)->setText(
          QString::fromStdString(platform::Cp1251ToUtf8(reinterpret_cast<const char*>(buffer))));
    } else {
      Failed();
    }
  }
  // This callback is called directly and not through Send. Without it the three labels keep their
  // starting "No".
  if (setup_.GetPacketSizes) {
    uint16_t first = 0, out = 0, in = 0;
    if (setup_.GetPacketSizes(&first, &out, &in)) {
      Child<QLabel>(this, "STFirstPacketSize")->setText(QString::number(first));
      Child<QLabel>(this, "STMaxOutPacketSize")->setText(QString::number(out));
      Child<QLabel>(this, "STMaxInPacketSize")->setText(QString::number(in));
    } else {
      Failed();
    }
  }
}

void TFCommands::BBWriteSinglePortClick() {
  const auto port = static_cast<uint8_t>(HexEdit(Edit(this, "EDPort"), kLargestPort));
  // Port 0 sends nothing and shows no message. The value is read only after this test, so a bad
  // value next to port 0 raises no box either.
  if (port == 0) return;
  const auto value = static_cast<uint16_t>(HexEdit(Edit(this, "EDPortValue"), kLargestWord));
  if (!Send([&](IBasicCommand& c) { return c.WritePort(port, value); })) Failed();
}

void TFCommands::BBReadSinglePortClick() {
  const auto port = static_cast<uint8_t>(HexEdit(Edit(this, "EDPort"), kLargestPort));
  if (port == 0) return;
  uint16_t value = 0;
  if (!Send([&](IBasicCommand& c) { return c.ReadPort(port, &value); })) {
    Failed();
    return;
  }
  // The value read replaces the one to be written, so pressing Write next would send it back
  // unchanged.
  Edit(this, "EDPortValue")->setText(Hex4(value));
}

// The result can be 0 or negative, so each caller has to handle that itself before it sizes a
// vector or a grid.
int TFCommands::NumPorts() const {
  // A count beyond what a grid can show would only allocate for nothing.
  return std::min(Edit(this, "EDNumPorts")->GetValueInt(), 65535);
}

// Rows count from 1, below the header row. A row past the end of the grid, or a cell that was
// never filled, reads as port 0: with a count of 5 and a grid of 4 rows, rows 4 and 5 both give 0.
uint8_t TFCommands::GridPort(int row) const {
  auto* grid = Child<QTableWidget>(this, "SGSeveralPorts");
  const QTableWidgetItem* item = row < grid->rowCount() ? grid->item(row, 0) : nullptr;
  return static_cast<uint8_t>(HexCell(item ? item->text() : QString(), kLargestPort));
}

uint16_t TFCommands::GridValue(int row) const {
  auto* grid = Child<QTableWidget>(this, "SGSeveralPorts");
  const QTableWidgetItem* item = row < grid->rowCount() ? grid->item(row, 1) : nullptr;
  return static_cast<uint16_t>(HexCell(item ? item->text() : QString(), kLargestWord));
}

// Writes past the last row are dropped, so a handler may loop over its full count even when the
// grid is shorter. Cells have no item until they are first filled, hence the null test below.
void TFCommands::SetGridCell(int row, int column, const QString& text) {
  auto* grid = Child<QTableWidget>(this, "SGSeveralPorts");
  if (row >= grid->rowCount()) return;
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    if (row == 0) {
      // Enabled and nothing else: the header cells can't be edited or selected like the data rows.
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(palette().button());
      item->setTextAlignment(Qt::AlignCenter);
    }
    // The grid owns the item from here on and deletes it.
    grid->setItem(row, column, item);
  }
  item->setText(text);
}

void TFCommands::BBWriteSeveralPortsClick() {
  const int n = NumPorts();
  if (n <= 0) return;
  // Entry `i` belongs to grid row `i + 1`. All cells are read before the command goes out, so one
  // bad cell stops the whole write and not just its own port.
  std::vector<uint8_t> ports(n);
  std::vector<uint16_t> values(n);
  for (int i = 0; i < n; ++i) {
    ports[i] = GridPort(i + 1);
    values[i] = GridValue(i + 1);
  }
  if (!Send([&](IBasicCommand& c) { return c.WriteSeveralPorts(n, ports.data(), values.data()); })) Failed();
}

void TFCommands::BBReadSeveralPortsClick() {
  const int n = NumPorts();
  if (n <= 0) return;
  std::vector<uint8_t> ports(n);
  std::vector<uint16_t> values(n);
  // The value column isn't read, so bad text there doesn't get in the way; it is overwritten once
  // the read succeeds.
  for (int i = 0; i < n; ++i) ports[i] = GridPort(i + 1);
  if (!Send([&](IBasicCommand& c) { return c.ReadSeveralPorts(n, ports.data(), values.data()); })) {
    Failed();
    return;
  }
  for (int i = 0; i < n; ++i) SetGridCell(i + 1, 1, Hex4(values[i]));
}

void TFCommands::BBGenerateSeveralPortsClick() {
  const int n = NumPorts();
  for (int k = 1; k <= n; ++k) {
    // The port is cut to a byte while the value keeps 16 bits: row 256 gets port 00 and value
    // 0100. A count of 0 or less leaves the grid as it is.
    SetGridCell(k, 0, Hex2(static_cast<uint8_t>(k)));
    SetGridCell(k, 1, Hex4(static_cast<uint16_t>(k)));
  }
}

void TFCommands::EDNumPortsEnterValue() {
  const int n = NumPorts();
  // One row is added for the header. Shrinking the grid removes the rows past the new end together
  // with their text, and a count of 0 or less leaves the grid alone.
  if (n > 0) Child<QTableWidget>(this, "SGSeveralPorts")->setRowCount(n + 1);
  // A count beyond the grid's stops at its end: the edit shows the count taken.
  TKvEdit* edit = Edit(this, "EDNumPorts");
  // A typed 70000 gives a count of 65535, so the edit is rewritten to show that number.
  if (edit->GetValueInt() != n) edit->setText(QString::number(n));
}

void TFCommands::BBStartStopClick() {
  // The second press only asks the worker to stop. The pointer and the caption change when the end
  // handler runs, and a press before then just repeats the request.
  if (ScanPortsThread) {
    ScanPortsThread->Terminate();
    return;
  }
  // A negative interval becomes 0, which means no pause between reads.
  const auto interval = static_cast<uint32_t>(std::max(Edit(this, "EDInterval")->GetValueInt(), 0));
  // Read before the worker exists: a cell that is no number ends the click.
  std::array<uint8_t, 3> ports{};
  for (int k = 0; k < 3; ++k) ports[k] = GridPort(k + 1);
  auto* worker = new TScanPortsThread(this);
  // The ports are plain data that the worker uses without a lock, so they must be set before
  // Start. The interval is atomic because it may be changed while the worker runs.
  worker->Ports = ports;
  worker->Interval = interval;
  worker->SetOnTerminate([this](platform::Thread* ended) {
    // Clearing the pointer lets the next click start a new worker. An exception that ended the
    // worker is reported last, once the console is already back in its idle state.
    ScanPortsThread = nullptr;
    Child<QPushButton>(this, "BBStartStop")->setText(QStringLiteral("Start"));
    platform::ReportRaised(ended);
  });
  // Stored before Start, so the end handler always finds a pointer to clear and never one stored
  // after the worker has ended.
  ScanPortsThread = worker;
  worker->Start();
  Child<QPushButton>(this, "BBStartStop")->setText(QStringLiteral("Stop"));
}

void TFCommands::EDIntervalEnterValue() {
  // A running worker picks the new interval up in the middle of its pause. With none running
  // nothing needs to be done, as the next start reads the edit itself.
  if (ScanPortsThread)
    ScanPortsThread->Interval = static_cast<uint32_t>(std::max(Edit(this, "EDInterval")->GetValueInt(), 0));
}

void TFCommands::ShowScannedPorts(const std::array<uint16_t, 3>& values) {
  for (int k = 0; k < 3; ++k) {
    stS_[k]->setText(Hex4(values[k]));
    pbS_[k]->setValue(values[k]);
  }
}

void TFCommands::EDC1EnterValue(int k) {
  // The port is stored before the read, because moving the bar below writes to ControlPorts[k]. It
  // stays stored if the read fails, so later moves of the bar go to the new port.
  ControlPorts[k] = static_cast<uint8_t>(HexEdit(edC_[k], kLargestPort));
  uint16_t value = 0;
  if (!Send([&](IBasicCommand& c) { return c.ReadPort(ControlPorts[k], &value); })) {
    Failed();
    return;
  }
  stC_[k]->setText(Hex4(value));
  // Moving the bar writes the value just read back to the port, as the
  // console always did.
  tbC_[k]->setValue(65535 - value);
}

void TFCommands::TBC1Change(int k) {
  // Undoes the reversal made in EDC1EnterValue: a value of 4000 hex (16384) puts the bar at 49151,
  // and 65535 - 49151 gives 16384 again.
  const auto value = static_cast<uint16_t>(65535 - tbC_[k]->value());
  if (!Send([&](IBasicCommand& c) { return c.WritePort(ControlPorts[k], value); })) {
    // After a failed write the label keeps the last value that was read or written with success,
    // while the bar stays where it was moved.
    Failed();
    return;
  }
  stC_[k]->setText(Hex4(value));
}

// On false the box has already been shown and `count` is untouched, so callers just return. A
// negative number gives a count of 0.
bool TFCommands::InputCount(uint16_t& count) const {
  const int n = Edit(this, "EDMemNumBytes")->GetValueInt();
  if (n > 65535) {
    platform::MessageBox(nullptr, WriteSizeText(kMemBufferSize), "Error", platform::BoxIcon::Error);
    return false;
  }
  count = static_cast<uint16_t>(std::max(n, 0));
  return true;
}

uint16_t TFCommands::MemAddress() const {
  // The largest address accepted is the memory size less one, the last byte of the controller's
  // memory.
  return static_cast<uint16_t>(HexEdit(Edit(this, "EDMemAddress"), ControllerMemorySize - 1));
}

void TFCommands::BBMemGenerateClick() {
  uint16_t n = 0;
  // A count of 0 leaves the input text as it is; the random and fill handlers don't test for it
  // and replace the text.
  if (!InputCount(n) || n == 0) return;
  Child<QLineEdit>(this, "EDWriteMem")->setText(QString::fromStdString(CountingBytesText(n)));
}

void TFCommands::BBMemRandomClick() {
  uint16_t n = 0;
  if (!InputCount(n)) return;
  // The generator is captured by reference below, so each call moves this one generator on and
  // gets the next number.
  std::minstd_rand generator(static_cast<uint32_t>(std::time(nullptr)));
  Child<QLineEdit>(this, "EDWriteMem")
      ->setText(QString::fromStdString(RandomBytesText(n, [&generator] { return generator(); })));
}

void TFCommands::BBMemFillClick() {
  uint16_t n = 0;
  if (!InputCount(n)) return;
  // The fill byte goes into no command field: its low 8 bits fill ("1FF"
  // fills with FF).
  const auto fill = static_cast<uint8_t>(HexEdit(Edit(this, "EDMemFill"), std::numeric_limits<uint32_t>::max()));
  Child<QLineEdit>(this, "EDWriteMem")->setText(QString::fromStdString(FillBytesText(n, fill)));
}

void TFCommands::BBMemClearOutBufClick() { Child<QPlainTextEdit>(this, "Memo1")->clear(); }

void TFCommands::AddMemoLine(const std::string& line) {
  Child<QPlainTextEdit>(this, "Memo1")->appendPlainText(QString::fromStdString(line));
}

void TFCommands::BBMemWriteClick() {
  const uint16_t address = MemAddress();
  // UTF-8, so that a refused token is named as it was typed.
  const QByteArray text = Child<QLineEdit>(this, "EDWriteMem")->text().toUtf8();
  // The bytes come from the input text, and the typed count plays no part. A token that isn't a
  // valid byte ends the handler through Guard before anything is sent.
  const size_t count = ::ParseHexBytes(std::string_view(text.constData(), text.size()), MemBuffer.data(),
                                       MemBuffer.size());
  // Tested before the cast to 16 bits below, which would turn 65536 into a count of 0.
  if (count > 65535) {
    platform::MessageBox(nullptr, WriteSizeText(kMemBufferSize), "Error", platform::BoxIcon::Error);
    return;
  }
  // The edit now holds the number of bytes parsed, so a Read pressed next asks for a block of the
  // same length.
  Edit(this, "EDMemNumBytes")->setText(QString::number(count));
  if (!Send([&](IBasicCommand& c) { return c.WriteMemory(address, static_cast<uint16_t>(count), MemBuffer.data()); })) {
    Failed();
    return;
  }
  // The memo is written only after success, so it lists blocks the command accepted.
  AddMemoLine("Write data:");
  AddMemoLine(::BytesToHex(MemBuffer.data(), count));
}

void TFCommands::BBMemReadClick() {
  const uint16_t address = MemAddress();
  const int count = Edit(this, "EDMemNumBytes")->GetValueInt();
  // Tested before the cast, as in the write handler. A count of 0 or less then ends the click
  // without a message.
  if (count > 65535) {
    platform::MessageBox(nullptr, ReadSizeText(kMemBufferSize), "Error", platform::BoxIcon::Error);
    return;
  }
  if (count <= 0) return;
  // Reads go into the same MemBuffer that writes use. That is harmless to a later write, which
  // parses its input text afresh each time.
  if (!Send([&](IBasicCommand& c) { return c.ReadMemory(address, static_cast<uint16_t>(count), MemBuffer.data()); })) {
    Failed();
    return;
  }
  AddMemoLine("Read data:");
  AddMemoLine(::BytesToHex(MemBuffer.data(), static_cast<size_t>(count)));
}

void TFCommands::BBMemTestClick() {
  // Start and stop share the button as in BBStartStopClick, and the caption returns to "Test" when
  // the worker has really ended.
  if (TestMemoryTread) {
    TestMemoryTread->Terminate();
    return;
  }
  const uint16_t address = MemAddress();
  const int n = Edit(this, "EDMemNumBytes")->GetValueInt();
  if (n > 65535) {
    platform::MessageBox(nullptr, WriteSizeText(kMemBufferSize), "Error", platform::BoxIcon::Error);
    return;
  }
  // The test fills its own buffers, so pressing Write or Read while it runs doesn't change the
  // data it compares.
  auto* worker = new TTestMemoryTread(this);
  worker->Address = address;
  worker->NumBytes = static_cast<uint32_t>(std::max(n, 0));
  worker->SetOnTerminate([this](platform::Thread* ended) {
    TestMemoryTread = nullptr;
    Child<QPushButton>(this, "BBMemTest")->setText(QStringLiteral("Test"));
    platform::ReportRaised(ended);
  });
  TestMemoryTread = worker;
  worker->Start();
  Child<QPushButton>(this, "BBMemTest")->setText(QStringLiteral("Stop"));
}

void TFCommands::BBSendAutoMoveClick() {
  const auto criterion = static_cast<uint16_t>(HexEdit(Edit(this, "EDAutoMoveStopCrit"), kLargestWord));
  if (!Send([&](IBasicCommand& c) { return c.AutoMove(1, criterion); })) Failed();
}

void TFCommands::BBStopAutoMoveClick() {
  // The stop command sends fixed values and doesn't read the criterion edit, so bad text there
  // can't keep a stop from going out.
  if (!Send([](IBasicCommand& c) { return c.AutoMove(0, 0xFFFF); })) Failed();
}

// Shared by the update button and the polling worker, which calls it through Synchronize, so the
// label is touched only on the console's thread.
void TFCommands::ShowStatus(const uint8_t* record) {
  Child<QLabel>(this, "STStatus")->setText(QString::fromStdString(StatusLine(record)));
}

void TFCommands::BBUpdateStatusClick() {
  // A record of its own, separate from the worker's Status, so an update by hand can't mix with a
  // poll that is running.
  uint8_t record[32] = {};
  if (!Send([&](IBasicCommand& c) { return c.ReadStatus(record); })) {
    Failed();
    return;
  }
  ShowStatus(record);
}

void TFCommands::BBAutoScanStatusClick() {
  // Works like the port scan button, but with its own pointer, so the scan and the status poll can
  // run side by side.
  if (ScanStatusThread) {
    ScanStatusThread->Terminate();
    return;
  }
  const auto interval = static_cast<uint32_t>(std::max(Edit(this, "EDScanStatusInterval")->GetValueInt(), 0));
  auto* worker = new TScanStatusThread(this);
  worker->Interval = interval;
  worker->SetOnTerminate([this](platform::Thread* ended) {
    ScanStatusThread = nullptr;
    Child<QPushButton>(this, "BBAutoScanStatus")->setText(QStringLiteral("Start"));
    platform::ReportRaised(ended);
  });
  ScanStatusThread = worker;
  worker->Start();
  Child<QPushButton>(this, "BBAutoScanStatus")->setText(QStringLiteral("Stop"));
}

void TFCommands::EDScanStatusIntervalEnterValue() {
  // As with the scan interval, a running poll takes the new value during its current pause, and
  // negative numbers count as 0.
  if (ScanStatusThread)
    ScanStatusThread->Interval =
        static_cast<uint32_t>(std::max(Edit(this, "EDScanStatusInterval")->GetValueInt(), 0));
}
