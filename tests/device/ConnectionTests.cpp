// The export and the connection object.
#include <gtest/gtest.h>

#include "platform/Codepage.h"
#include "tests/device/KelvoTestSupport.h"

using namespace kelvotest;

namespace {

TEST(Connection, MissingSettingsFileGivesNoConnection) {
  BoxRecorder boxes;
  // CreateConnectAFM yields the export itself, which a second pair of parentheses then calls, so
  // it must be known to exist before the call below.
  ASSERT_TRUE(CreateConnectAFM());
  RemoveIni();
  RecReset();
  EXPECT_EQ(CreateConnectAFM()(nullptr), nullptr);
  EXPECT_EQ(RecCallCount(), 0);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST(Connection, IdentityAndQueryInterface) {
  auto connection = Connect(nullptr);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->GetVersion(), 4);
  EXPECT_STREQ(connection->GetDescription(),
               platform::Utf8ToCp1251("Модуль подключения АСМ по шине USB").c_str());

  // Names are matched exactly, case included; an unknown, empty or null name gives a null pointer.
  const std::pair<const char*, bool> names[] = {
      {"IConnectAFM", true}, {"IExtensibleObject", true}, {"iconnectafm", false},
      {"IDrives", false},    {"", false},                 {nullptr, false}};
  for (const auto& [name, found] : names) {
    SCOPED_TRACE(name ? name : "null");
    IExtensibleObject* object = connection->QueryInterface(name);
    EXPECT_EQ(object, found ? static_cast<IExtensibleObject*>(connection.get()) : nullptr);
    // Each successful query holds a reference of its own.
    KelvoRef<IExtensibleObject>::Take(object);
  }
  KelvoRef<IConnectAFM> copy(connection.get());
  EXPECT_EQ(copy->AddRef(), static_cast<IExtensibleObject*>(connection.get()));
  // Pairs with the explicit AddRef above, which also returns the object as its base interface.
  copy->Release();
}

// The link's state is a second interface of the connection, asked by name:
// a pointer of its own that holds a reference on the connection, and keeps
// it alive after the host's other reference has gone.
TEST(Connection, TellsTheLinksStateThroughAnInterfaceOfItsOwn) {
  auto connection = Connect(nullptr);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->QueryInterface("ilinkstate"), nullptr);
  auto* link = static_cast<ILinkState*>(connection->QueryInterface("ILinkState"));
  ASSERT_NE(link, nullptr);
  EXPECT_NE(static_cast<void*>(link), static_cast<void*>(connection.get()));
  EXPECT_EQ(link->GetVersion(), 4);
  // Both interfaces belong to one object: asking the link state for IConnectAFM leads back to the
  // very pointer the host holds.
  auto back = KelvoRef<IExtensibleObject>::Take(link->QueryInterface("IConnectAFM"));
  EXPECT_EQ(back.get(), static_cast<IExtensibleObject*>(connection.get()));
  // Dropped before the connection is reset; otherwise this reference would keep the object alive
  // and the check on link would prove nothing.
  back.reset();

  connection.reset();
  EXPECT_FALSE(link->IsLinkOpen());
  link->Release();
}

// Repeated calls give the same address and the size 32, so a caller can keep the pointer instead
// of asking again.
TEST(Connection, StatusRecordStaysPut) {
  auto connection = Connect(nullptr);
  ASSERT_TRUE(connection);
  uint16_t size = 0;
  TDeviceStatus* status = connection->GetStatus(&size);
  EXPECT_EQ(size, 32);
  ASSERT_NE(status, nullptr);
  uint16_t again = 0;
  EXPECT_EQ(connection->GetStatus(&again), status);
  EXPECT_EQ(again, 32);
}

TEST(Connection, ModesGoOutAsParameterOne) {
  BoxRecorder boxes;
  auto connection = Connect(nullptr);
  ASSERT_TRUE(connection);
  // The link has to be open here: on a closed one the mode setters return true but send nothing,
  // and the packet count would be 0.
  ASSERT_TRUE(connection->Init());
  const std::pair<bool (IConnectAFM::*)(), uint8_t> modes[] = {
      {&IConnectAFM::SetStaticMode, 0}, {&IConnectAFM::SetDynamicMode, 1}, {&IConnectAFM::SetKelvinMode, 2}};
  for (const auto& [set, mode] : modes) {
    RecReset();
    EXPECT_TRUE((connection.get()->*set)());
    auto writes = Calls(recWrite);
    ASSERT_EQ(writes.size(), 1u);
    // Code 8 carries two words, the parameter number at byte 5 and its value at byte 7. Static,
    // dynamic and Kelvin differ only in that value: 0, 1 and 2.
    const std::vector<uint8_t> head = {8, 0, 0, 2, 0, 1, 0, mode, 0};
    EXPECT_EQ(std::vector<uint8_t>(writes[0].bytes, writes[0].bytes + head.size()), head);
  }
  connection->GetBasicCommand()->Close();
}

}  // namespace
