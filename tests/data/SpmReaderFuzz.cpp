// Feeds arbitrary bytes to the per-channel reader through a file, as the
// program gets them, and checks that whatever it accepts is consistent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/data/AFMData.h"
#include "platform/MessageBox.h"

namespace {

std::string FuzzFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/tarndata-fuzz-" + std::to_string(getpid()) + ".spm";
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
  const std::string path = FuzzFile();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  TSPMData channel(path, 0, "Topography");
  TChannelLock lock(channel);
  const size_t count = channel.PointCount();
  if (count != 0) {
    if (size < 512 + 2 * count || channel.Values() == nullptr) std::abort();
    int64_t sum = 0;
    const int32_t* values = channel.Values();
    for (size_t i = 0; i < count; ++i) sum += values[i];
    if (channel.Min > channel.Max || channel.Min < -32768 || channel.Max > 32767) std::abort();
    (void)sum;
  } else if (channel.Values() != nullptr || channel.Width() != 0 || channel.Height() != 0) {
    std::abort();
  }
  return 0;
}
