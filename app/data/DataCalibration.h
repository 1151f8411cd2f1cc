#pragma once
// What a new channel or data set takes from the instrument's settings at the
// moment it is created: the calibration's steps and scales, the unit of each
// channel in the current operating mode, and the scan area's size and
// pattern. The main program installs an implementation over its forms; until
// one is installed (and in tests that install none) neutral values apply.
#include <cstdint>
#include <string>

class IDataCalibration {
 public:
  virtual ~IDataCalibration() = default;
  // nm per scan point along X and Y.
  virtual double XStep() const = 0;
  virtual double YStep() const = 0;
  // Physical units per code of forward channel `index` (0..4) in the current mode.
  virtual double ChannelScale(int index) const = 0;
  // Unit text (UTF-8) of forward channel `index` (0..4) in the current mode.
  virtual std::string ChannelUnit(int index) const = 0;
  // Scan area: points per row and rows, and the scan pattern (TScanDirection).
  virtual int32_t NumPointX() const = 0;
  virtual int32_t NumPointY() const = 0;
  virtual int32_t Pattern() const = 0;
};

// The object stays the caller's and must outlive its installation; nullptr
// returns to the neutral values (steps and scales 1, no unit, no points,
// pattern 0).
void SetDataCalibration(const IDataCalibration* calibration);
const IDataCalibration& DataCalibration();
