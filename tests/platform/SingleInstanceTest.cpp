/*
 * Exercises what keeps a program to one running instance: a lock found by name, a lock held
 * through a file, and a request that makes the first instance act. The locks are played out
 * between two objects in one process, so holding belongs to the object and not to the process. The
 * activation tests need the main thread to pump messages, because the listener's callback runs
 * from there.
 */
#include "platform/SingleInstance.h"

#include <unistd.h>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "platform/Messages.h"

namespace {

// Names of their own, so that parallel runs of the tests never meet.
std::string UniqueName(const std::string& base) { return base + "-" + std::to_string(getpid()); }

TEST(NamedLock, OneHolderAtATime) {
  const std::string name = UniqueName("Tarnwell lock");
  // Both objects share one name, so the second can take the lock only after the first lets go, and
  // afterwards the roles are reversed.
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
  // Slashes, dots, a backslash, a colon and a star would break a name used directly as a path; the
  // lock must still work and be freed when its object ends.
  const std::string name = UniqueName("../odd/name \\ with:*");
  {
    platform::NamedLock held(name);
    ASSERT_TRUE(held.TryAcquire());
  }
  platform::NamedLock next(name);
  EXPECT_TRUE(next.TryAcquire());
}

TEST(FileLock, AMadeLockIsHeldUntilItsOwnerGoesAndOnlyThenTakenOver) {
  // mkdtemp writes the generated letters over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tarnwell-filelock-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/instance.lock";
  {
    platform::FileLock missing(path);
    EXPECT_FALSE(missing.TryAcquireExisting());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a missing lock file is not made";
  }
  auto owner = std::make_unique<platform::FileLock>(path);
  ASSERT_TRUE(owner->Create());
  EXPECT_TRUE(owner->Held());
  platform::FileLock other(path);
  EXPECT_FALSE(other.TryAcquireExisting()) << "it appears locked";
  // Its owner ends without deleting it, as a killed process would.
  owner.reset();
  // The file has to outlive its owner here, or the takeover below would fail merely for lack of a
  // file, as in the first block.
  ASSERT_EQ(access(path.c_str(), F_OK), 0);
  ASSERT_TRUE(other.TryAcquireExisting());
  other.Remove();
  EXPECT_FALSE(other.Held());
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // Nothing but the folder is left behind by Create.
  EXPECT_EQ(rmdir(pattern), 0);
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

  // A second request shows that the listener goes on serving after its first activation.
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
    // The request is accepted while nothing pumps, so its call is still waiting when the scope
    // ends and the listener goes.
    EXPECT_TRUE(platform::RequestActivation(name));
  }
  // The call queued before the listener went is dropped, not run on a dead target.
  platform::PumpMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(platform::RequestActivation(name));
}

}  // namespace
