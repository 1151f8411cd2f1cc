#pragma once
// What a scan worker needs of the panels, copied on the main thread when the
// scan starts, so that the worker never reads a widget and an edit made
// during the scan changes nothing of it:
//
//   TScanSnapshot snapshot = TakeScanSnapshot();      // main thread
//   ... start the worker with the snapshot ...
//   TScanCorrectionScope scope(snapshot.Correction);  // worker, around the scan call
//   scanning->SetPointDelay(snapshot.PointDelay);
#include <cstdint>

#include "app/control/MovementGeometry.h"
#include "app/control/Nonlinearity.h"

struct TScanSnapshot {
  TDacRect Area;
  int32_t NumPointX = -1;
  int32_t NumPointY = -1;
  int32_t Pattern = 0;
  uint16_t PointDelay = 0;
  int32_t RunInCount = 0;
  // The correction choice, both dialogs' values and the pattern.
  TCorrectionSnapshot Correction;
};

// Main thread only. Throws platform::ConvertError when a point count, the
// delay or the run-in count of the scan area panel is not a number; without
// the panel the area is the whole field and the counts are −1.
TScanSnapshot TakeScanSnapshot();
