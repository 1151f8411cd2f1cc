#include "app/control/DriveThread.h"

#include "app/main/Main.h"
#include "platform/Process.h"

TDriveThread::TDriveThread() : platform::Thread(true) {}

TDriveThread::~TDriveThread() { Stop(); }

void TDriveThread::SetMotor(uint16_t code) {
  motor_ = code;
  if (HwDrives) HwDrives->SetMotor(code);
}

void TDriveThread::Stop() {
  Terminate();
  WaitFor();
}

void TDriveThread::Execute() {
  // The device pointers are set before any form exists and cleared only
  // after every drive thread has been stopped.
  if (HwFeedBack) HwFeedBack->FeedbackOn();
  while (!Terminated()) {
    if (HwDrives) HwDrives->SetStepCount(StepCount);
    platform::Sleep(Delay > 0 ? static_cast<uint32_t>(Delay) : 0);
  }
}
