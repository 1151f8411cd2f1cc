/*
 * Walks one ordered list of forms forward to create them and backward to destroy them, and keeps a
 * flag that is true only while the whole set stands. FMain comes first because its create handler
 * opens the settings file and binds the device library, which must also outlast the other forms.
 */
#include "app/main/FormTable.h"

#include "app/control/Calibrate.h"
#include "app/control/Commands.h"
#include "app/control/Drives.h"
#include "app/control/FeedBack.h"
#include "app/control/Gain.h"
#include "app/control/Generator.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/Movement.h"
#include "app/control/NonlinearityDialogs.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/ShowInfo.h"
#include "app/measure/SpecSet.h"
#include "platform/Thread.h"

// Built once, on the first call. Each entry keeps the address of its form's global, so the globals
// may still be null here.
const std::vector<TFormEntry>& AutoCreatedForms() {
  // Forms join this table in the order in which the program creates them.
  static const std::vector<TFormEntry> forms = {
      MakeFormEntry("FMain", FMain),
      MakeFormEntry("FCalibrate", FCalibrate),
      MakeFormEntry("FScanProperties", FScanProperties),
      MakeFormEntry("FFeedBack", FFeedBack),
      MakeFormEntry("FFrequencySweep", FFrequencySweep),
      MakeFormEntry("FGenerator", FGenerator),
      MakeFormEntry("FDrives", FDrives),
      MakeFormEntry("FIndicator", FIndicator),
      MakeFormEntry("FSpecSet", FSpecSet),
      MakeFormEntry("FLaser", FLaser),
      MakeFormEntry("FShowInfo", FShowInfo),
      MakeFormEntry("FCommands", FCommands),
      MakeFormEntry("FncSimpleCubic", FncSimpleCubic),
      MakeFormEntry("FncAdvancedCubic", FncAdvancedCubic),
      MakeFormEntry("FMovement", FMovement),
      MakeFormEntry("FGain", FGain),
  };
  return forms;
}

namespace {
bool allCreated = false;
}

bool AutoFormsCreated() { return allCreated; }

void CreateAutoForms() {
  allCreated = false;
  for (const TFormEntry& entry : AutoCreatedForms()) entry.Create();
  // Set after the last entry: TFMain::FirstShowing holds back FormShow until then, since that
  // reaches FIndicator, FCalibrate and FFeedBack.
  allCreated = true;
}

void DestroyAutoForms() {
  // Cleared first, so a showing during teardown cannot run FormShow.
  allCreated = false;
  const auto& forms = AutoCreatedForms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    it->Destroy();
    // A form stops its workers as it goes; they are joined before the next
    // form, and at last the library, goes.
    platform::Thread::FreeEndedThreads();
  }
}
