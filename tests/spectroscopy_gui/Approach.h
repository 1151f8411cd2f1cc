#pragma once
// What the spectroscopy tests share on the simulated controller.
#include <gtest/gtest.h>

#include "app/main/Main.h"
#include "app/measure/SpecSet.h"

namespace {

// Brings the sample up to the probe with the loop holding the tip pressed
// into the surface, and sets the settings window's bounds from 90 nm above
// to 25 nm into it, as the operator would with the bars.
void ApproachAndSetBounds() {
  constexpr double nmPerZCode = 2500.0 / 65535;
  constexpr double pressNm = 10;
  ASSERT_TRUE(HwLaser && HwFeedBack && HwDrives);
  ASSERT_TRUE(HwLaser->LaserOn());
  ASSERT_TRUE(HwFeedBack->SetReferenceLevel(31400));
  ASSERT_TRUE(HwFeedBack->FeedbackOn());
  ASSERT_TRUE(HwDrives->AutoMove(1, 49151));
  ASSERT_TRUE(HwDrives->AutoMove(0, 65535));
  const int contactZ = HwDrives->GetZProbe();
  ASSERT_GT(contactZ, 4000);
  auto zAtGap = [contactZ](double gapNm) { return int(contactZ - (gapNm + pressNm) / nmPerZCode); };
  // Distance codes count from the other end of Z.
  FSpecSet->SetZProbeTop(65535 - zAtGap(90));
  FSpecSet->SetZProbeBottom(65535 - zAtGap(-25));
  ASSERT_EQ(FSpecSet->TopCode(), zAtGap(90));
  ASSERT_EQ(FSpecSet->BottomCode(), zAtGap(-25));
}

}  // namespace
