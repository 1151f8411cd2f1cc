#pragma once
// What the panels' tests share: the program on the recording device library
// and the calls it saw of one device object.
#include <string>
#include <vector>

#include "tests/support/ProgramFixture.h"

namespace panels {

class RecordingProgram : public testkit::ProgramFixture {
 protected:
  bool Called(const std::string& line) const {
    for (const std::string& call : DeviceCalls())
      if (call == line) return true;
    return false;
  }
  std::string LastCall(const std::string& prefix) const {
    const auto found = DeviceCalls(prefix);
    return found.empty() ? std::string() : found.back();
  }
};

}  // namespace panels
