/*
 * Gathers the correction mirror's state and the scan area panel's settings into one struct,
 * returned by value.
 */
#include "app/control/ScanSnapshot.h"

#include "app/control/Movement.h"

TScanSnapshot TakeScanSnapshot() {
  TScanSnapshot snapshot;
  snapshot.Correction = CorrectionMirror().Snapshot();
  if (FMovement) {
    snapshot.Area = FMovement->GetSelection();
    snapshot.NumPointX = FMovement->NumPointX();
    snapshot.NumPointY = FMovement->NumPointY();
    snapshot.Pattern = FMovement->Pattern;
    snapshot.PointDelay = FMovement->PointDelay();
    snapshot.RunInCount = FMovement->RunInCount();
  }
  // Both pattern fields must agree; without the panel both are 0.
  snapshot.Correction.Pattern = snapshot.Pattern;
  return snapshot;
}
