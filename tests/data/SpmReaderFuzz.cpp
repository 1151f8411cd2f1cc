// Feeds arbitrary bytes to the per-channel reader through a file, as the
// program gets them, and checks that whatever it accepts is consistent. The
// input's first 28 bytes are the header's meaningful part and the rest
// follows the reserved bytes, so that sizes, units and data length all stay
// within the fuzzer's reach; inputs shorter than that give short files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data/AFMData.h"
#include "platform/MessageBox.h"

namespace {

constexpr size_t kMeaningful = 28;
constexpr size_t kHeader = 512;

const std::string& FuzzFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string base = folder ? folder : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return base + "/tarndata-fuzz-" + std::to_string(getpid()) + ".spm";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's only box is a failed allocation: answer it silently.
  platform::SetBoxHandler([](const platform::BoxRequest&) { return static_cast<int>(platform::IDOK); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> content(data, data + std::min(size, kMeaningful));
  if (size > kMeaningful) {
    content.resize(kHeader, 0);
    content.insert(content.end(), data + kMeaningful, data + size);
  }
  std::FILE* file = std::fopen(FuzzFile().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);

  TSPMData channel(FuzzFile(), 0, "Topography");
  std::remove(FuzzFile().c_str());
  TChannelLock lock(channel);
  const size_t count = channel.PointCount();
  const int32_t* values = channel.Values();
  if (count != 0) {
    if (content.size() < kHeader + 2 * count || values == nullptr) std::abort();
    if (channel.Min > channel.Max || channel.Min < -32768 || channel.Max > 32767) std::abort();
    if (values[0] < channel.Min || values[count - 1] > channel.Max) std::abort();
  } else if (values != nullptr || channel.Width() != 0 || channel.Height() != 0) {
    std::abort();
  }
  return 0;
}
