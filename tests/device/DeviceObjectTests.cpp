// Drives, feedback, generator and laser: the register commands of every
// operation, the caches and the settings.
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "tests/device/KelvoTestSupport.h"

using namespace kelvotest;

namespace {

// What went out since the last reset, one line per register write,
// parameter or approach command.
std::vector<std::string> Sent() {
  // Rebuilds readable lines from the raw packets, so the tests compare operations instead of
  // bytes. Lines keep the sending order.
  std::vector<std::string> lines;
  for (const RecCall& c : Calls(recWrite)) {
    const uint8_t* p = c.bytes;
    if (p[0] == 1) {
      // The word at 5 counts bytes, three for each port and its value, hence the division. A
      // packet with two pairs gives two lines, so the text does not tell whether writes shared a
      // packet.
      for (int i = 0; i < Le16(p + 5) / 3; ++i) {
        lines.push_back("port " + std::to_string(p[7 + 3 * i]) + " = " + std::to_string(Le16(p + 8 + 3 * i)));
      }
    } else if (p[0] == 8) {
      lines.push_back("param " + std::to_string(Le16(p + 5)) + " = " + std::to_string(Le16(p + 7)));
    } else if (p[0] == 6) {
      // This command has no count word: its first argument is the byte at 5 and the second the
      // word at 6.
      lines.push_back("auto " + std::to_string(p[5]) + " " + std::to_string(Le16(p + 6)));
    } else if (p[0] == 2) {
      // Prints just the first port of a read packet, so two read lines in a result stand for two
      // packets.
      lines.push_back("read " + std::to_string(p[7]));
    } else {
      lines.push_back("code " + std::to_string(p[0]));
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;

// Holds one object of each kind on an open link. Opening is a separate call rather than SetUp,
// because tests pass different settings text.
class DeviceObjectTest : public ::testing::Test {
 protected:
  void Open(const std::string& ini = "") {
    RecReset();
    connection = Connect(window.Handle(), ini);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->GetBasicCommand()->Open());
    // The Create calls hand over a reference that the caller owns, so Take adopts it.
    drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
    feedback = KelvoRef<IFeedBack>::Take(connection->CreateFeedBack());
    generator = KelvoRef<IGenerator>::Take(connection->CreateGenerator());
    laser = KelvoRef<ILaser>::Take(connection->CreateLaser());
    ASSERT_TRUE(drives && feedback && generator && laser);
    // Drops the traffic of opening and creating, so that a test starts with an empty log.
    RecReset();
  }
  void TearDown() override {
    // The Identity test releases the connection itself, and a failed Open may not have produced
    // one.
    if (connection) connection->GetBasicCommand()->Close();
  }

  // One operation with its expected result and traffic. An empty sent list states that the answer
  // came from a cache without asking the device.
  struct Step {
    const char* name;
    std::function<uint32_t()> run;  // its result: a bool, or the value read
    uint32_t result;
    Lines sent;
  };
  // Steps run in order, so a step sees the caches the earlier ones left.
  void Check(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      RecReset();
      // Reloads all registers before each step, so a read returns the test's preset and not what
      // an earlier step wrote: GetStepCount gives 120 although SetStepCount had sent 500.
      for (int port = 0; port < 256; ++port) RecSetRegister(static_cast<uint8_t>(port), registers[port]);
      EXPECT_EQ(step.run(), step.result);
      EXPECT_EQ(Sent(), step.sent);
    }
  }

  BoxRecorder boxes;
  HostWindow window;
  KelvoRef<IConnectAFM> connection;
  KelvoRef<IDrives> drives;
  KelvoRef<IFeedBack> feedback;
  KelvoRef<IGenerator> generator;
  KelvoRef<ILaser> laser;
  // What the device answers to a read, by port number; zero unless a test sets it.
  uint16_t registers[256] = {};
};

// The motor word is built up in the cache: direction is bits 0 and 1, group is bit 2. From 4,
// direction 3 gives 7, group 0 gives 3, group 3 gives 7 again, and direction 6, cut to 2, gives 6.
// The three motor getters then split that 6 without a read. Step count and drive delay share port
// 34 by default, and Stop writes 0 there.
TEST_F(DeviceObjectTest, Drives) {
  Open();
  registers[34] = 120;
  registers[12] = 30000;
  registers[69] = 3;
  IDrives* d = drives.get();
  Check({
      {"SetMotor", [=] { return d->SetMotor(0x0004); }, 1, {"port 1 = 4"}},
      {"SetMotorDirection", [=] { return d->SetMotorDirection(3); }, 1, {"port 1 = 7"}},
      {"SetMotorGroup", [=] { return d->SetMotorGroup(0); }, 1, {"port 1 = 3"}},
      {"SetMotorGroup 1", [=] { return d->SetMotorGroup(3); }, 1, {"port 1 = 7"}},
      {"SetMotorDirection masks", [=] { return d->SetMotorDirection(6); }, 1, {"port 1 = 6"}},
      {"GetMotorDirection", [=] { return d->GetMotorDirection(); }, 2, {}},
      {"GetMotorGroup", [=] { return d->GetMotorGroup(); }, 1, {}},
      {"GetMotor", [=] { return d->GetMotor(); }, 6, {}},
      {"SetStepCount", [=] { return d->SetStepCount(500); }, 1, {"port 34 = 500"}},
      {"SetZProbe", [=] { return d->SetZProbe(1000); }, 1, {"port 12 = 1000"}},
      {"SetZLimit", [=] { return d->SetZLimit(1); }, 1, {"port 27 = 1"}},
      {"SetDriveDelay", [=] { return d->SetDriveDelay(5); }, 1, {"port 34 = 5"}},
      {"Stop", [=] { return d->Stop(); }, 1, {"port 34 = 0"}},
      {"AutoMove", [=] { return d->AutoMove(1, 49151); }, 1, {"auto 1 49151"}},
      {"GetStepCount", [=] { return d->GetStepCount(); }, 120, {"read 34"}},
      {"GetZProbe", [=] { return d->GetZProbe(); }, 30000, {"read 12"}},
      {"GetDriveDelay", [=] { return d->GetDriveDelay(); }, 120, {"read 34"}},
      {"GetAutoApproachStatus", [=] { return d->GetAutoApproachStatus(); }, 3, {"read 69"}},
  });
}

TEST_F(DeviceObjectTest, FeedBack) {
  Open();
  registers[22] = 31000;
  registers[23] = 7;
  registers[35] = 9;
  IFeedBack* f = feedback.get();
  Check({
      {"tip voltage before any set", [=] { return f->GetTipVoltage(); }, 32767, {}},
      {"P, I, D before any set", [=] { return f->GetPCoeff() + f->GetICoeff() + f->GetDCoeff(); }, 0, {}},
      {"FeedbackOn", [=] { return f->FeedbackOn(); }, 1, {"port 24 = 1"}},
      {"FeedbackOff", [=] { return f->FeedbackOff(); }, 1, {"port 24 = 10"}},
      {"SetReferenceLevel", [=] { return f->SetReferenceLevel(30000); }, 1, {"port 22 = 30000"}},
      {"SetSpeed", [=] { return f->SetSpeed(12); }, 1, {"port 23 = 12"}},
      {"SetPropCoeff", [=] { return f->SetPropCoeff(40); }, 1, {"port 35 = 40"}},
      {"SetTipVoltage", [=] { return f->SetTipVoltage(1234); }, 1, {"port 13 = 1234"}},
      {"GetTipVoltage", [=] { return f->GetTipVoltage(); }, 1234, {}},
      {"SetPCoeff", [=] { return f->SetPCoeff(9); }, 1, {"param 2 = 9"}},
      {"SetICoeff", [=] { return f->SetICoeff(8); }, 1, {"param 3 = 8"}},
      {"SetDCoeff", [=] { return f->SetDCoeff(255); }, 1, {"param 4 = 255"}},
      {"GetPCoeff", [=] { return f->GetPCoeff(); }, 9, {}},
      {"GetICoeff", [=] { return f->GetICoeff(); }, 8, {}},
      {"GetDCoeff", [=] { return f->GetDCoeff(); }, 255, {}},
      {"GetReferenceLevel", [=] { return f->GetReferenceLevel(); }, 31000, {"read 22"}},
      {"GetSpeed", [=] { return f->GetSpeed(); }, 7, {"read 23"}},
      {"GetPropCoeff", [=] { return f->GetPropCoeff(); }, 9, {"read 35"}},
  });
}

// The frequency is split at the low byte: port 5 gets the value shifted right by 8 and port 3 the
// remaining 8 bits. So 0x1234 goes out as 18 and 52, and 0x123456 as 4660 (0x1234) and 86 (0x56).
// Reading joins 0x12 and 0x34 back into 0x1234. Amplitude is set on port 4 but read from port 17,
// so a get does not return what was set.
TEST_F(DeviceObjectTest, Generator) {
  Open();
  registers[5] = 0x12;
  registers[3] = 0x34;
  registers[17] = 4000;
  registers[6] = 90;
  registers[14] = 1;
  registers[20] = 100;
  registers[21] = 200;
  IGenerator* g = generator.get();
  Check({
      {"SetAmplitude", [=] { return g->SetAmplitude(0x0401); }, 1, {"port 4 = 1025"}},
      {"SetPhase", [=] { return g->SetPhase(45); }, 1, {"port 6 = 45"}},
      {"AutoPhase", [=] { return g->AutoPhase(); }, 1, {"port 15 = 1"}},
      {"AutoFrequency", [=] { return g->AutoFrequency(); }, 1, {"port 15 = 2"}},
      {"SetRele", [=] { return g->SetRele(1); }, 1, {"port 14 = 1"}},
      {"SetFrequency", [=] { return g->SetFrequency(0x1234); }, 1, {"port 5 = 18", "port 3 = 52"}},
      {"SetFrequency above 16 bits", [=] { return g->SetFrequency(0x123456); }, 1,
       {"port 5 = 4660", "port 3 = 86"}},
      {"SetLeftBound", [=] { return g->SetLeftBound(10); }, 1, {"port 20 = 10"}},
      {"SetRightBound", [=] { return g->SetRightBound(20); }, 1, {"port 21 = 20"}},
      {"SetTuningFork", [=] { return g->SetTuningFork(true); }, 1, {"param 5 = 1"}},
      {"GetFrequency", [=] { return g->GetFrequency(); }, 0x1234, {"read 5", "read 3"}},
      {"GetAmplitude reads the measured amplitude", [=] { return g->GetAmplitude(); }, 4000, {"read 17"}},
      {"GetPhase", [=] { return g->GetPhase(); }, 90, {"read 6"}},
      {"GetRele", [=] { return g->GetRele(); }, 1, {"read 14"}},
      {"GetLeftBound", [=] { return g->GetLeftBound(); }, 100, {"read 20"}},
      {"GetRightBound", [=] { return g->GetRightBound(); }, 200, {"read 21"}},
  });
}

// With INVERT_AMPL_GEN set, the low ten bits of the amplitude are mirrored and higher bits
// dropped. Bit 0 moves to bit 9, so 1 becomes 512; 0x0C06 keeps only bits 1 and 2, which become
// bits 8 and 7, or 384. Without the setting the value goes out unchanged, as 0x0401 does in the
// Generator test.
TEST_F(DeviceObjectTest, GeneratorWithReversedAmplitude) {
  Open("[Generator]\nINVERT_AMPL_GEN=1\nAUTO_PHASE_VALUE=7\n");
  IGenerator* g = generator.get();
  Check({
      {"1", [=] { return g->SetAmplitude(1); }, 1, {"port 4 = 512"}},
      {"0x200", [=] { return g->SetAmplitude(0x200); }, 1, {"port 4 = 1"}},
      {"0x3FF", [=] { return g->SetAmplitude(0x3FF); }, 1, {"port 4 = 1023"}},
      {"0x400", [=] { return g->SetAmplitude(0x400); }, 1, {"port 4 = 0"}},
      {"0x0C06", [=] { return g->SetAmplitude(0x0C06); }, 1, {"port 4 = 384"}},
      {"AutoPhase", [=] { return g->AutoPhase(); }, 1, {"port 15 = 7"}},
  });
}

// The laser and the camera light have a register each, so switching one sends nothing for the
// other.
TEST_F(DeviceObjectTest, Laser) {
  Open();
  ILaser* l = laser.get();
  Check({
      {"LaserOn", [=] { return l->LaserOn(); }, 1, {"port 2 = 1"}},
      {"LaserOff", [=] { return l->LaserOff(); }, 1, {"port 2 = 0"}},
      {"CameraLightOn", [=] { return l->CameraLightOn(); }, 1, {"port 42 = 1"}},
      {"CameraLightOff", [=] { return l->CameraLightOff(); }, 1, {"port 42 = 0"}},
  });
}

TEST_F(DeviceObjectTest, RegisterNumbersFromTheSettingsFile) {
  // Port numbers are cut to 8 bits, so 300 becomes 44, and a leading $ marks hexadecimal, so $10
  // is 16. RA_COUNTSTEP moves the step count alone: the drive delay stays on port 34, although the
  // two share it by default.
  Open("[Laser]\nRA_LASER=300\nRA_CAMERALIGHT=$10\n[Drive]\nRA_ZUP=9\nRA_COUNTSTEP=60\n[Feedback]\nRA_TIP_VOLTAGE=77\n");
  IDrives* d = drives.get();
  IFeedBack* f = feedback.get();
  ILaser* l = laser.get();
  Check({
      {"kept as 8 bits", [=] { return l->LaserOn(); }, 1, {"port 44 = 1"}},
      {"hexadecimal", [=] { return l->CameraLightOn(); }, 1, {"port 16 = 1"}},
      {"drive control word", [=] { return d->SetMotor(2); }, 1, {"port 9 = 2"}},
      {"step count", [=] { return d->SetStepCount(1); }, 1, {"port 60 = 1"}},
      {"drive delay keeps its default", [=] { return d->SetDriveDelay(1); }, 1, {"port 34 = 1"}},
      {"tip voltage", [=] { return f->SetTipVoltage(5); }, 1, {"port 77 = 5"}},
  });
}

// Setters store the value even when the device refuses it, so a cached getter reports the last
// value asked for, not the last one accepted.
TEST_F(DeviceObjectTest, CachesFollowTheSetEvenWhenItFails) {
  Open();
  RecSetResponse(0, 5);
  EXPECT_FALSE(feedback->SetTipVoltage(100));
  EXPECT_EQ(feedback->GetTipVoltage(), 100);
  // Starts the packet numbering again, so that the fault armed next hits the first packet of
  // SetMotor.
  RecReset();
  RecSetResponse(0, 5);
  EXPECT_FALSE(drives->SetMotor(0x10));
  EXPECT_EQ(drives->GetMotor(), 0x10);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"ERROR: Response code - 5", "ERROR: Response code - 5"}));

  // A closed link reads 0 and still caches.
  connection->GetBasicCommand()->Close();
  RecReset();
  // If the step count were still read from the device, 99 would come back instead of 0.
  RecSetRegister(34, 99);
  EXPECT_EQ(drives->GetStepCount(), 0);
  EXPECT_EQ(generator->GetFrequency(), 0);
  EXPECT_TRUE(feedback->SetPCoeff(3));
  EXPECT_EQ(feedback->GetPCoeff(), 3);
  EXPECT_EQ(RecCallCount(), 0);
}

TEST_F(DeviceObjectTest, Identity) {
  Open();
  struct Case {
    IExtensibleObject* object;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {drives.get(), "IDrives", "Модуль управления моторами"},
      {feedback.get(), "IFeedBack", "Объект для работы с обратной связью"},
      {generator.get(), "IGenerator", "Объект работы с генератором."},
      {laser.get(), "ILaser", "Объект работы с лазером"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The device objects report version 1, whereas the connection reports 4.
    EXPECT_EQ(test.object->GetVersion(), 1);
    EXPECT_STREQ(test.object->GetDescription(), platform::Utf8ToCp1251(test.description).c_str());
    // Both names lead to the same pointer. Take releases the reference that the query added, so
    // the loop leaves the object's count as it was.
    for (const char* name : {test.name, "IExtensibleObject"}) {
      auto found = KelvoRef<IExtensibleObject>::Take(test.object->QueryInterface(name));
      EXPECT_EQ(found.get(), test.object) << name;
    }
    // A device object does not lead back to its connection, and its interface names are
    // case-sensitive too.
    EXPECT_EQ(test.object->QueryInterface("IConnectAFM"), nullptr);
    EXPECT_EQ(test.object->QueryInterface("iextensibleobject"), nullptr);
  }
  // Objects outlive the connection that made them, and a second object of a
  // kept kind lives on beside the first.
  auto second = KelvoRef<IDrives>::Take(connection->CreateDrives());
  ASSERT_TRUE(second);
  // Close while the connection is still there: once it is reset, TearDown has nothing left to
  // close the link with.
  connection->GetBasicCommand()->Close();
  connection.reset();
  drives.reset();
  EXPECT_EQ(second->GetMotor(), 0);
  // The link is closed by now, so success means that the call works without its connection, not
  // that anything was sent.
  EXPECT_TRUE(second->SetMotor(1));
}

}  // namespace
