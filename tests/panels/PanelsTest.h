#pragma once
// What the panels' tests share: the program on the recording device library
// and the calls it saw of one device object.
#include <QLineEdit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/KvTrackBar.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ShowsWhole.h"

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

// The figure a slider's column shows at the slider's ends and middle shows
// whole in the column's edit.
inline void ExpectColumnShowsWhole(KvC::TKvTrackBar* slider, QLineEdit* edit) {
  for (int position :
       {slider->minimum() + 1, (slider->minimum() + slider->maximum()) / 2, slider->maximum(), slider->minimum()}) {
    slider->setValue(position);
    const QString shown = edit->text();
    EXPECT_TRUE(testkit::ShowsWhole(edit, shown))
        << edit->objectName().toStdString() << " \"" << shown.toStdString() << "\"";
  }
}

}  // namespace panels
