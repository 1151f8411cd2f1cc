#include "app/control/DriveMotion.h"

#include <algorithm>
#include <utility>

#include "app/control/DriveThread.h"
#include "app/main/Main.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"

uint16_t ParseNumberSteps(const std::string& text, uint16_t previous) {
  if (text.empty()) return 0;
  int32_t value = 0;
  // The controller's count is 16 bits wide: 70000 would go out as 4464
  // steps, -1 as 65535.
  if (!platform::TryStrToInt(text, value) || value < 0 || value > 0xFFFF) return previous;
  return static_cast<uint16_t>(value);
}

int32_t StoredWordOr(int32_t value, int32_t fallback) { return value >= 0 && value <= 0xFFFF ? value : fallback; }

int ManualProgress(int maximum, uint16_t remaining) {
  if (remaining == 0) return 0;
  // The 1 written before a move may outrun a move of 0 steps.
  return std::max(0, maximum - remaining);
}

TDriveMotion::~TDriveMotion() { EndThread(); }

void TDriveMotion::EndThread() {
  // Waited for before anything else goes out, so that no burst follows; a
  // thread deleted before its end handler ran never reaches it.
  TDriveThread* thread = std::exchange(thread_, nullptr);
  if (!thread) return;
  thread->Stop();
  delete thread;
}

namespace {

// A status record read before the controller starts counting would
// otherwise read 0 and end the move at once.
void MarkMoving() {
  if (HwStatus) kelvo::StoreField(HwStatus->CountStep, uint16_t{1});
}

}  // namespace

void SendDriveVelocity(int velocity) {
  // -1 would go out as 65535, the controller's fastest stepping: with none
  // chosen the motor keeps the velocity it has.
  if (HwDrives && velocity >= 0) HwDrives->SetDriveDelay(static_cast<uint16_t>(velocity));
}

void TDriveMotion::MoveSteps(uint16_t motor, int velocity, uint16_t steps) {
  MarkMoving();
  if (!HwDrives) return;
  HwDrives->SetMotor(motor);
  SendDriveVelocity(velocity);
  // The step count starts the move.
  HwDrives->SetStepCount(steps);
}

void TDriveMotion::MoveContinuously(uint16_t motor, int velocity) {
  MarkMoving();
  if (thread_ && !thread_->Terminated()) {
    thread_->SetMotor(motor);
    return;
  }
  // A thread asked to end when the window was left may not have ended yet:
  // it goes, and a new one starts.
  EndThread();
  auto* thread = new TDriveThread();
  thread->SetOnTerminate([this](platform::Thread* ended) { ThreadEnded(ended); });
  thread_ = thread;
  autoMoving_ = true;
  thread->SetMotor(motor);
  thread->StepCount = 100;
  SendDriveVelocity(velocity);
  thread->Resume();
}

void TDriveMotion::Stop() {
  EndThread();
  if (HwDrives) HwDrives->Stop();
  autoMoving_ = false;
}

void TDriveMotion::Leave() {
  if (autoMoving_ && thread_) thread_->Terminate();
}

void TDriveMotion::ThreadEnded(platform::Thread* ended) {
  // The end of a thread that was stopped or replaced meanwhile is not ours.
  if (ended != thread_) return;
  thread_ = nullptr;
  autoMoving_ = false;
  // A burst that failed leaves the motor running the steps last sent: it is
  // stopped, and the operator reads why the move ended.
  if (ended->Raised() && HwDrives) HwDrives->Stop();
  platform::ReportRaised(ended);
  delete static_cast<TDriveThread*>(ended);
  if (OnThreadEnded) OnThreadEnded();
}
