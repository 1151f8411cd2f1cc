#pragma once
// A text log file opened on the first message written while it is enabled:
// an empty line, a header with date and time framed by '#', then one line per
// message. Nothing in the programs enables it; a build that wants a trace
// calls SetEnabled.
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

class TLog {
 public:
  explicit TLog(std::string fileName);
  virtual ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // Safe from several threads: each message is written and flushed whole.
  void Write(std::string message);

  void SetEnabled(bool enabled);
  bool Enabled() const;
  bool Opened() const;
  const std::string& FileName() const { return FileName_; }

 private:
  void Open();

  std::string FileName_;
  bool Enabled_ = false;
  bool Opened_ = false;
  std::unique_ptr<std::ofstream> Stream_;
  mutable std::mutex Lock_;
};
