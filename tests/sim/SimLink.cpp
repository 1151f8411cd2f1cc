/*
 * Loads the simulator library, turns test requests into framed packets and decodes the replies.
 * Every command goes through Packet, which builds the header, then RawPacket, which writes the
 * bytes, and ReadAnswer, which fetches the response; port and memory helpers split long transfers
 * on top of that. The SimTest fixture writes a settings file into its own temporary folder, resets
 * the simulator with it and opens the link before a test body runs. Approach and ScanLine then
 * combine these helpers into whole instrument procedures.
 */
#include "tests/sim/SimLink.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>

namespace simtest {

namespace {

// T is deduced from the member being filled, so the cast follows the type declared in the header.
// Nothing here checks that type against the exported function.
template <typename T>
void Bind(platform::ModuleHandle module, const char* name, T& entry) {
  entry = reinterpret_cast<T>(platform::GetProcAddress(module, name));
}

constexpr uint32_t kTimeout = 5000;

}  // namespace

// Restart joins these strings with plain concatenation, so each must end in a newline for the
// following section header to start on its own line.
const char* const kQuietSimulation =
    "[Simulation]\n"
    "Seed=7\n"
    "TimeScale=0\n"
    "HeightNoiseNm=0\n"
    "SignalNoise=0\n";

const char* const kFlatSample =
    "[Sample]\n"
    "Terraces=0\n"
    "Grains=0\n"
    "Particles=0\n"
    "TiltX=0\n"
    "TiltY=0\n";

Bulk::Bulk() {
  module_ = platform::LoadLibrary("bulk.dll");
  if (!module_) return;
  // The number after @ is the size of the arguments in bytes under 32-bit stdcall: 16 stands for
  // the four arguments of a write, 24 for the six of a control call.
  Bind(module_, "_OpenUsb@0", open);
  Bind(module_, "_CloseUsb@0", close);
  Bind(module_, "_WriteUsb@16", write);
  Bind(module_, "_ReadUsb@16", read);
  Bind(module_, "_UsbIoControl@24", ioControl);
  Bind(module_, "_ReadStatus@16", readStatus);
  Bind(module_, "SimReset", reset);
  Bind(module_, "SimPeekMemory", peekMemory);
  Bind(module_, "SimPokeMemory", pokeMemory);
  Bind(module_, "SimPeekRegister", peekRegister);
  Bind(module_, "SimPokeRegister", pokeRegister);
  Bind(module_, "SimPacketLogCount", logCount);
  Bind(module_, "SimPacketLogEntry", logEntry);
  Bind(module_, "SimClearPacketLog", clearLog);
  Bind(module_, "SimDisconnect", disconnect);
  Bind(module_, "SimDisconnectAtCall", disconnectAtCall);
  Bind(module_, "SimReconnect", reconnect);
  Bind(module_, "SimSetStall", setStall);
  Bind(module_, "SimFailPacket", failPacket);
  Bind(module_, "SimShortRead", shortRead);
  Bind(module_, "SimSetTimeScale", setTimeScale);
  Bind(module_, "SimGetTimeScale", getTimeScale);
  Bind(module_, "SimSetManualClock", setManualClock);
  Bind(module_, "SimAdvanceTime", advanceTime);
}

// The entry pointers lead into the module, so none of them may be called once it has been
// released.
Bulk::~Bulk() {
  if (module_) platform::FreeLibrary(module_);
}

// A new entry needs its member, its Bind call and a term here; otherwise a missing export shows up
// only when a test calls through a null pointer.
bool Bulk::Loaded() const {
  return module_ && open && close && write && read && ioControl && readStatus && reset && peekMemory &&
         pokeMemory && peekRegister && pokeRegister && logCount && logEntry && clearLog && disconnect &&
         disconnectAtCall && reconnect && setStall && failPacket && shortRead && setTimeScale && getTimeScale &&
         setManualClock && advanceTime;
}

std::optional<Answer> Bulk::ReadAnswer(uint16_t expected) {
  // The answer pipe has to be selected before the read. A refused selection, a failed read and a
  // short count all end as nullopt, so callers never see a partial answer.
  if (!ioControl(bulk::UIOC_SET_IN_PIPE1, nullptr, 0, nullptr, 0, nullptr)) return std::nullopt;
  std::vector<uint8_t> bytes(expected);
  uint32_t count = 0;
  if (!read(bytes.data(), expected, &count, kTimeout) || count != expected) return std::nullopt;
  Answer answer;
  // Bytes 0 and 1 are status and code, and the rest is data. An answer of expected bytes therefore
  // carries expected - 2 data bytes, which the port and memory readers rely on.
  answer.status = expected > 0 ? bytes[0] : 0;
  answer.code = expected > 1 ? bytes[1] : 0;
  if (expected > 2) answer.data.assign(bytes.begin() + 2, bytes.end());
  return answer;
}

std::optional<Answer> Bulk::RawPacket(const std::vector<uint8_t>& bytes, uint16_t expected) {
  uint32_t written = 0;
  if (!write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written, kTimeout) || written != bytes.size()) {
    return std::nullopt;
  }
  if (expected == 0) return Answer{};
  return ReadAnswer(expected);
}

std::optional<Answer> Bulk::Packet(uint8_t code, const std::vector<uint8_t>& payload, uint16_t expected, bool first,
                                   uint16_t next) {
  // Five header bytes: the code, the length of the following packet and the length of the expected
  // answer, both low byte first. A next of 0 announces no further packet.
  std::vector<uint8_t> bytes{code, static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8),
                             static_cast<uint8_t>(expected), static_cast<uint8_t>(expected >> 8)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // Zeros fill only a short first packet; one already longer than 32 bytes keeps its length.
  if (first && bytes.size() < 32) bytes.resize(32, 0);
  return RawPacket(bytes, expected);
}

uint8_t Bulk::Command(uint8_t code, const std::vector<uint8_t>& payload) {
  auto answer = Packet(code, payload, 2);
  return answer ? answer->code : 255;
}

// values must be at least as long as ports, since both are read with the same index. An empty list
// succeeds without sending anything.
bool Bulk::WritePorts(const std::vector<uint8_t>& ports, const std::vector<uint16_t>& values) {
  // Framed as the device library frames them: 8 ports in the first packet,
  // each packet announcing the next.
  size_t done = 0;
  bool first = true;
  // 5 header bytes, 2 count bytes and 8 ports of 3 bytes make 31, the most whole ports that fit in
  // 32.
  size_t capacity = 8;
  while (done < ports.size()) {
    const size_t n = std::min(capacity, ports.size() - done);
    const size_t remaining = ports.size() - done - n;
    const uint16_t next = remaining ? static_cast<uint16_t>(std::min<size_t>(3 * remaining + 7, 1023)) : 0;
    std::vector<uint8_t> payload = Le16s({static_cast<uint16_t>(3 * n)});
    for (size_t i = done; i < done + n; ++i) {
      payload.push_back(ports[i]);
      payload.push_back(static_cast<uint8_t>(values[i]));
      payload.push_back(static_cast<uint8_t>(values[i] >> 8));
    }
    auto answer = Packet(1, payload, 2, first, next);
    if (!answer || answer->code != 0) return false;
    done += n;
    first = false;
    // Inverts the length just announced. With 10 ports, the first packet takes 8 and announces 3 *
    // 2 + 7 = 13, which gives room for the remaining 2.
    capacity = next ? (next - 7u) / 3u : 0;
  }
  return true;
}

bool Bulk::WritePort(uint8_t port, uint16_t value) { return WritePorts({port}, {value}); }

std::vector<uint16_t> Bulk::ReadPorts(const std::vector<uint8_t>& ports) {
  std::vector<uint16_t> values;
  size_t done = 0;
  bool first = true;
  // 5 header bytes, 2 count bytes and 25 one-byte port numbers fill the 32 bytes exactly.
  size_t capacity = 25;
  while (done < ports.size()) {
    const size_t n = std::min({capacity, ports.size() - done, size_t{510}});
    const size_t remaining = ports.size() - done - n;
    const uint16_t next = remaining ? static_cast<uint16_t>(std::min<size_t>(remaining + 7, 1023)) : 0;
    std::vector<uint8_t> payload = Le16s({static_cast<uint16_t>(n)});
    payload.insert(payload.end(), ports.begin() + static_cast<long>(done), ports.begin() + static_cast<long>(done + n));
    auto answer = Packet(2, payload, static_cast<uint16_t>(2 * n + 2), first, next);
    // A failure in any packet discards the values already collected, so the result is either
    // complete or empty.
    if (!answer || answer->code != 0) return {};
    for (size_t i = 0; i < n; ++i) values.push_back(static_cast<uint16_t>(answer->data[2 * i] | answer->data[2 * i + 1] << 8));
    done += n;
    first = false;
    capacity = next ? next - 7u : 0;
  }
  return values;
}

// A failed transfer also gives 0; a test that must tell it from a register holding 0 should call
// ReadPorts and look for an empty result.
uint16_t Bulk::ReadPort(uint8_t port) {
  auto values = ReadPorts({port});
  return values.empty() ? 0 : values[0];
}

bool Bulk::WriteMemory(uint16_t address, const std::vector<uint8_t>& data) {
  size_t done = 0;
  bool first = true;
  while (done < data.size()) {
    // The header and the two payload words take 9 bytes, leaving 23 of 32 in the first packet and
    // 1014 of 1023 later. For 30 bytes, the first packet carries 23 and announces 7 + 9 = 16.
    const size_t n = std::min(first ? size_t{23} : size_t{1014}, data.size() - done);
    const size_t remaining = data.size() - done - n;
    const uint16_t next = remaining ? static_cast<uint16_t>(std::min<size_t>(remaining + 9, 1023)) : 0;
    std::vector<uint8_t> payload = Le16s({static_cast<uint16_t>(n), static_cast<uint16_t>(address + done)});
    payload.insert(payload.end(), data.begin() + static_cast<long>(done), data.begin() + static_cast<long>(done + n));
    auto answer = Packet(3, payload, 2, first, next);
    if (!answer || answer->code != 0) return false;
    done += n;
    first = false;
  }
  return true;
}

std::vector<uint8_t> Bulk::ReadMemory(uint16_t address, uint32_t count) {
  std::vector<uint8_t> data;
  while (data.size() < count) {
    // Unlike a long write, each chunk is a complete command of its own, sent as a padded first
    // packet with its own address. 1021 data bytes plus status and code make a 1023-byte answer; a
    // count of 2000 is read as 1021 and 979.
    const auto n = static_cast<uint16_t>(std::min<size_t>(1021, count - data.size()));
    auto answer = Packet(4, Le16s({n, static_cast<uint16_t>(address + data.size())}), static_cast<uint16_t>(n + 2));
    if (!answer || answer->code != 0) return {};
    data.insert(data.end(), answer->data.begin(), answer->data.end());
  }
  return data;
}

Status Bulk::ReadStatusRecord() {
  uint8_t b[32] = {};
  uint32_t count = 0;
  // These checks are not fatal, because a function that returns a value cannot use ASSERT. The
  // buffer starts zeroed, so a read that stores nothing decodes as zeros.
  EXPECT_TRUE(readStatus(b, 32, &count, kTimeout));
  EXPECT_EQ(count, 32u);
  auto u16 = [&](int i) { return static_cast<uint16_t>(b[i] | b[i + 1] << 8); };
  return Status{u16(0), u16(2), u16(4), u16(6), b[8], b[9], u16(10), u16(12), u16(14), b[16]};
}

std::vector<uint8_t> Le16s(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

std::vector<uint8_t> ScanStart(uint8_t passes, uint16_t points, uint16_t trajectoryBytes, uint8_t mode, uint8_t lift,
                               uint8_t autoDelay) {
  std::vector<uint8_t> p{passes};
  // The command carries the index of the last point, so points must be at least 1: 0 would wrap to
  // 65535.
  auto add = Le16s({static_cast<uint16_t>(points - 1), 0, trajectoryBytes});
  p.insert(p.end(), add.begin(), add.end());
  p.insert(p.end(), {mode, lift, autoDelay});
  return p;
}

std::vector<uint8_t> SpecStart(uint8_t kind, uint16_t words, uint16_t rampAddress, uint16_t resultAddress,
                               uint16_t delay) {
  std::vector<uint8_t> p{kind};
  auto add = Le16s({words, rampAddress, resultAddress, delay});
  p.insert(p.end(), add.begin(), add.end());
  return p;
}

// Six bytes per point, high byte first, the opposite of the order Le16s gives packet fields.
std::vector<uint8_t> Trajectory(const std::vector<std::array<uint16_t, 3>>& points) {
  std::vector<uint8_t> bytes;
  for (const auto& point : points) {
    for (uint16_t v : point) {
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v));
    }
  }
  return bytes;
}

// Uses at(), so an offset beyond the buffer throws instead of reading past its end.
uint16_t Be16(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at the same time, and the counter separates
  // folders within one process.
  path_ = std::filesystem::temp_directory_path() /
          ("simtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error code passed in, a failed removal is reported there and ignored rather than
  // thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void SimTest::SetUp() {
  // A fatal failure here returns before any entry is called and makes googletest skip the test
  // body. TearDown still runs, hence its own Loaded check.
  ASSERT_TRUE(bulk_.Loaded()) << platform::LastModuleError();
  Restart(ExtraSettings());
}

void SimTest::TearDown() {
  if (bulk_.Loaded()) bulk_.reset(nullptr);
}

void SimTest::Restart(const std::string& extra, const std::string& sample) {
  const std::string path = folder_.File("bulk.ini");
  WriteText(path, std::string(kQuietSimulation) + sample + extra);
  // The file must be complete before the reset that is given its path, and the link is opened only
  // after that reset. Calling Restart again overwrites the same file.
  ASSERT_EQ(bulk_.reset(path.c_str()), 1);
  ASSERT_EQ(bulk_.open(), 1);
}

void SimTest::Approach() {
  ASSERT_TRUE(bulk_.WritePort(kLaser, 1));  // the loop needs light on the detector
  ASSERT_EQ(bulk_.Command(6, {1, 0xFF, 0xBF}), 0);
  const Status status = bulk_.ReadStatusRecord();
  // The cast makes a failure print a number, as a uint8_t would be streamed as a character. A
  // failed ASSERT leaves only Approach; the calling test continues unless it checks for fatal
  // failures.
  ASSERT_TRUE(status.approachStat == 2 || status.approachStat == 3) << int(status.approachStat);
  ASSERT_EQ(bulk_.Command(6, {0, 0xFF, 0xFF}), 0);
}

// The trajectory sits at address 0 and the results are read from directly behind it. Three points
// in mode 0 take 18 bytes, then 3 * 4 words, or 24 bytes, are read from address 18. Offsets are
// cast to 16 bits, so at most 10922 points keep 6 * count in range.
std::vector<std::vector<uint16_t>> SimTest::ScanLine(const std::vector<std::array<uint16_t, 3>>& points,
                                                      uint8_t mode, bool lift) {
  const auto count = static_cast<uint16_t>(points.size());
  const size_t words = mode >= 2 ? 5 : 4;
  EXPECT_TRUE(bulk_.WriteMemory(0, Trajectory(points)));
  EXPECT_EQ(bulk_.Command(5, ScanStart(1, count, static_cast<uint16_t>(6 * count), mode, lift ? 1 : 0, 0)), 0);
  const std::vector<uint8_t> bytes = bulk_.ReadMemory(static_cast<uint16_t>(6 * count),
                                                      static_cast<uint32_t>(2 * words * count));
  std::vector<std::vector<uint16_t>> tuples(count, std::vector<uint16_t>(words));
  // After a failed read the tuples keep their zeros and full shape, so callers can still index
  // them.
  for (size_t i = 0; i < count && !bytes.empty(); ++i) {
    for (size_t k = 0; k < words; ++k) tuples[i][k] = Be16(bytes, 2 * (words * i + k));
  }
  return tuples;
}

}  // namespace simtest
