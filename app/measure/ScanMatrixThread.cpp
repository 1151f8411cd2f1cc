/*
 * Runs one matrix scan on a worker thread: the data channels are locked, the feedback switched on,
 * the run-in walked, and the blocking scan call made unless the thread was terminated first. The
 * run-in works through hooks that move the scanner directly but reach the info box through
 * Synchronize. Progress and outcome go into the shared state, where Finished is stored last, so a
 * reader that sees it finds Failed and Aborted settled.
 */
#include "app/measure/ScanMatrixThread.h"

#include <QLabel>
#include <QPushButton>
#include <array>
#include <exception>
#include <vector>

#include "app/data/AFMData.h"
#include "app/main/Main.h"
#include "app/measure/ShowInfo.h"
#include "platform/MessageBox.h"

// The hooks made here only keep this pointer and read the members when called, so objects the
// owner sets before resuming are the ones used.
TScanMatrixThread::TScanMatrixThread() : platform::Thread(true), runIn_(MakeRunIn()) {
  Scanning = HwScanning;
  FeedBack = HwFeedBack;
  SetFreeOnTerminate(true);
}

TScanMatrixThread::~TScanMatrixThread() = default;

// The handler shares ownership of the flag, so a click that comes after the thread has freed
// itself still writes to a live one.
void TScanMatrixThread::BindSkip(std::shared_ptr<std::atomic<bool>> skip) {
  if (!FShowInfo) return;
  FShowInfo->sbOK->setText("&Skip");
  FShowInfo->SetClickHandler([skip] {
    skip->store(true);
    platform::MessageBox(nullptr, "Run-in skipped!", "Information", platform::BoxIcon::Information);
  });
}

TRunIn TScanMatrixThread::MakeRunIn() {
  TRunIn::Hooks hooks;
  hooks.SetXPos = [this](uint16_t x) { return Scanning && Scanning->SetXPos(x); };
  hooks.SetYPos = [this](uint16_t y) { return Scanning && Scanning->SetYPos(y); };
  // Without a scanning object there is nothing to wait for.
  hooks.PosOk = [this] { return !Scanning || Scanning->GetPosOk() != 0; };
  hooks.Terminated = [this] { return Terminated(); };
  hooks.Show = [this] {
    auto skip = runIn_.SkipFlag();
    Synchronize([skip] {
      BindSkip(skip);
      if (FShowInfo) FShowInfo->ShowCentred();
    });
  };
  hooks.Count = [this](int remaining) {
    state_->RunInDone = runIn_.Done();
    Synchronize([remaining] {
      if (FShowInfo) FShowInfo->STMessage->setText(QString("Preparing to the start scan: %1").arg(remaining));
    });
  };
  hooks.Hide = [this] {
    Synchronize([] {
      if (FShowInfo) FShowInfo->hide();
    });
  };
  return TRunIn(std::move(hooks));
}

void TScanMatrixThread::Execute() {
  state_->Finished = false;
  state_->RunInDone = 0;
  std::array<int32_t*, 10> buffers{};
  // However the run ends, an error included, the channels are unlocked and
  // the run is marked ended, the state last.
  struct End {
    TScanMatrixThread& thread;
    std::vector<TSPMData*> locked;
    // Runs on each way out of Execute; during stack unwinding the count of uncaught exceptions is
    // above zero, which marks the run failed.
    ~End() {
      for (TSPMData* channel : locked) channel->Unlock();
      if (std::uncaught_exceptions() > 0) thread.state_->Failed = true;
      thread.state_->Aborted = thread.Terminated();
      thread.state_->Finished = true;
    }
  } end{*this, {}};
  if (!Scanning || !Data) {
    // Nothing can scan: a failed run, never a complete one, and nothing is
    // sent for it.
    state_->Failed = true;
    return;
  }
  for (int i = 0; i < 10; ++i) {
    TSPMData* channel = Data->FindByIndex(i);
    if (!channel) continue;
    channel->Lock();
    end.locked.push_back(channel);
    // The index is kept: with no channel 3, buffers[3] stays null and channel 4 still lands in
    // buffers[4].
    buffers[static_cast<std::size_t>(i)] = channel->Values();
  }
  if (FeedBack) FeedBack->FeedbackOn();
  if (Scanning) Scanning->SetPointDelay(PointDelay);
  runIn_.SkipFlag()->store(false);
  if (RunInCount > 0) {
    runIn_.Run(RunInPlan(Pattern, Area), RunInCount);
    state_->RunInDone = runIn_.Done();
  }
  // A run terminated during the run-in leaves ScanCalled false and ends as aborted.
  if (!Terminated()) {
    state_->ScanCalled = true;
    TScanCorrectionScope scope(Correction);
    const int32_t result =
        Scanning->ScanMatrix(Window, Area.x0, Area.y0, Area.x1, Area.y1, Data->Width, Data->Height, Pattern, Mode,
                             CollectBackward, buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5],
                             buffers[6], buffers[7], buffers[8], buffers[9], Status);
    state_->Failed = result != 0;
  }
}

// Execute and its end guard do not run here, so the state is completed by hand, Finished last
// again.
void TScanMatrixThread::Skipped() {
  if (FeedBack) FeedBack->FeedbackOn();
  state_->Aborted = true;
  state_->Finished = true;
}
