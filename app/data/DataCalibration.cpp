/*
 * Holds one process-wide pointer to the current calibration and supplies a neutral object while it
 * is null, so callers get a usable reference without a check.
 */
#include "app/data/DataCalibration.h"

#include <atomic>

namespace {

class TNeutralCalibration final : public IDataCalibration {
 public:
  double XStep() const override { return 1; }
  double YStep() const override { return 1; }
  double ChannelScale(int) const override { return 1; }
  std::string ChannelUnit(int) const override { return {}; }
  int32_t NumPointX() const override { return 0; }
  int32_t NumPointY() const override { return 0; }
  int32_t Pattern() const override { return 0; }
};

const TNeutralCalibration neutral;
std::atomic<const IDataCalibration*> installed{nullptr};

}  // namespace

void SetDataCalibration(const IDataCalibration* calibration) { installed.store(calibration); }

const IDataCalibration& DataCalibration() {
  // Loaded once, so that the test and the dereference see the same pointer even if another thread
  // installs a different one in between.
  const IDataCalibration* calibration = installed.load();
  return calibration != nullptr ? *calibration : neutral;
}
