#pragma once
// What the spectroscopy tests share on the simulated controller.
#include <gtest/gtest.h>

#include "app/main/Main.h"
#include "app/measure/SpecSet.h"

namespace {

constexpr double kNmPerZCode = 2500.0 / 65535;
// How far the loop presses the tip into the surface at the approach's set
// point: 400 codes of deflection at 40 codes a nm.
constexpr double kPressNm = 10;

// Sets the settings window's Distance bounds from `aboveNm` over the surface
// to `intoNm` into it, as the operator would with the bars, the loop holding
// the tip at Z code `contactZ`.
void SetDistanceBounds(int contactZ, double aboveNm, double intoNm) {
  auto zAtGap = [contactZ](double gapNm) { return int(contactZ - (gapNm + kPressNm) / kNmPerZCode); };
  // Distance codes count from the other end of Z.
  FSpecSet->SetZProbeTop(65535 - zAtGap(aboveNm));
  FSpecSet->SetZProbeBottom(65535 - zAtGap(-intoNm));
  ASSERT_EQ(FSpecSet->TopCode(), zAtGap(aboveNm));
  ASSERT_EQ(FSpecSet->BottomCode(), zAtGap(-intoNm));
}

// Brings the sample up to the probe with the loop holding the tip pressed
// into the surface, and sets the bounds from 90 nm above to 25 nm into it.
// `contactZ` receives the Z code the loop holds the tip at.
void ApproachAndSetBounds(int* contactZ = nullptr) {
  ASSERT_TRUE(HwLaser && HwFeedBack && HwDrives);
  ASSERT_TRUE(HwLaser->LaserOn());
  ASSERT_TRUE(HwFeedBack->SetReferenceLevel(31400));
  ASSERT_TRUE(HwFeedBack->FeedbackOn());
  ASSERT_TRUE(HwDrives->AutoMove(1, 49151));
  ASSERT_TRUE(HwDrives->AutoMove(0, 65535));
  const int z = HwDrives->GetZProbe();
  ASSERT_GT(z, 4000);
  if (contactZ) *contactZ = z;
  SetDistanceBounds(z, 90, 25);
}

}  // namespace
