#include "platform/SingleInstance.h"

#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/Messages.h"

namespace {

// Names of their own, so that parallel runs of the tests never meet.
std::string UniqueName(const std::string& base) { return base + "-" + std::to_string(getpid()); }

TEST(NamedLock, OneHolderAtATime) {
  const std::string name = UniqueName("Tarnwell lock");
  platform::NamedLock first(name);
  platform::NamedLock second(name);
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(first.TryAcquire()) << "acquiring again keeps it";
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(second.TryAcquire());
  EXPECT_FALSE(first.TryAcquire());
}

TEST(NamedLock, EndsWithItsObjectAndTakesOddNames) {
  const std::string name = UniqueName("../odd/name \\ with:*");
  {
    platform::NamedLock held(name);
    ASSERT_TRUE(held.TryAcquire());
  }
  platform::NamedLock next(name);
  EXPECT_TRUE(next.TryAcquire());
}

TEST(Activation, RequestReachesTheFirstInstanceOnTheMainThread) {
  const std::string name = UniqueName("Tarnwell");
  std::atomic<int> activations{0};
  std::atomic<bool> onMainThread{false};
  platform::ActivationListener listener(name, [&] {
    onMainThread = platform::IsMainThread();
    ++activations;
  });
  ASSERT_TRUE(listener.Listening());

  platform::ActivationListener rival(name, [] {});
  EXPECT_FALSE(rival.Listening()) << "one listener per name";

  EXPECT_TRUE(platform::RequestActivation(name));
  EXPECT_TRUE(platform::PumpUntil([&] { return activations == 1; }, 5000));
  EXPECT_TRUE(onMainThread);

  EXPECT_TRUE(platform::RequestActivation(name));
  EXPECT_TRUE(platform::PumpUntil([&] { return activations == 2; }, 5000));
}

TEST(Activation, NobodyListening) {
  const std::string name = UniqueName("Tarnwell-alone");
  EXPECT_FALSE(platform::RequestActivation(name));
  int calls = 0;
  {
    platform::ActivationListener listener(name, [&] { ++calls; });
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(platform::RequestActivation(name));
  }
  // The call queued before the listener went is dropped, not run on a dead target.
  platform::PumpMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(platform::RequestActivation(name));
}

}  // namespace
