#pragma once
// What the panels' tests share: the program on the recording device library
// and the calls it saw of one device object.
#include <string>
#include <vector>

#include "tests/support/ProgramFixture.h"

namespace panels {

class RecordingProgram : public testkit::ProgramFixture {
 protected:
  // The recorded calls whose text starts with `prefix` ("IFeedBack.").
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : DeviceCalls())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
  bool Called(const std::string& line) const {
    for (const std::string& call : DeviceCalls())
      if (call == line) return true;
    return false;
  }
  std::string LastCall(const std::string& prefix) const {
    const auto found = Calls(prefix);
    return found.empty() ? std::string() : found.back();
  }
};

}  // namespace panels
