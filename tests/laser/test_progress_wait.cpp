// The tests' waits follow progress, not the clock: work that keeps a
// processor busy is waited for however long the machine takes over it, and a
// wait on something that never comes ends once nothing moves.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "laser_test_support.h"

using namespace std::chrono_literals;

namespace {
// Keeps this thread on a processor for `work` of its own time.
void burn(std::chrono::nanoseconds work) {
  timespec t{};
  do ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  while (std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec) < work);
}
}  // namespace

TEST(ProgressWait, WorkOnAnotherThreadIsWaitedForPastTheStillLimit) {
  ensureLaserTestApp();
  std::atomic<bool> done{false};
  // Five times the limit, on the quietest machine; a deadline would end first.
  std::thread worker([&] {
    burn(1000ms);
    done = true;
  });
  const bool waited = orva_test::waitWhileMoving([&] { return done.load(); }, 200ms);
  worker.join();
  EXPECT_TRUE(waited);
}

TEST(ProgressWait, AWaitOnWhatNeverComesEndsOnceNothingMoves) {
  ensureLaserTestApp();
  EXPECT_FALSE(orva_test::waitWhileMoving([] { return false; }, 300ms));
}
