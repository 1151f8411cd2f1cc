#include "common/Log.h"

#include <ctime>

namespace {

// "<short date> <long time>" in the user's formats (the C library's locale
// formats, which follow the environment once the program has set its locale).
std::string DateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64] = {};
  char time[64] = {};
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  return std::string(date) + " " + time;
}

}  // namespace

TLog::TLog(std::string fileName) : FileName_(std::move(fileName)) {}

TLog::~TLog() = default;

void TLog::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> guard(Lock_);
  Enabled_ = enabled;
}

bool TLog::Enabled() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Enabled_;
}

bool TLog::Opened() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Opened_;
}

void TLog::Write(std::string message) {
  std::lock_guard<std::mutex> guard(Lock_);
  if (!Enabled_) return;
  if (!Opened_) Open();
  // A stream that failed to open stays failed: messages are dropped silently.
  *Stream_ << message << '\n';
  Stream_->flush();
}

void TLog::Open() {
  Stream_ = std::make_unique<std::ofstream>(FileName_, std::ios::out | std::ios::app);
  const std::string header =
      "######################## " + DateTimeText() + " #########################";
  *Stream_ << '\n' << header << '\n';
  Stream_->flush();
  Opened_ = true;
}
