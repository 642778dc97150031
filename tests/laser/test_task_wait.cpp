// The tests' way of running a coroutine to its end: a task that raises must
// fail the test where it is awaited, not leave it waiting on its event loop
// until the time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotimer.h>

#include "laser_test_support.h"

namespace {
struct Named {  // no default constructor: the result is never made up
  explicit Named(std::string n) : name(std::move(n)) {}
  std::string name;
};

QCoro::Task<Named> named(bool raise, bool waitFirst) {
  if (waitFirst) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  if (raise) throw std::runtime_error("the bridge went away");
  co_return Named("Bench");
}

QCoro::Task<> nothing(bool raise, bool waitFirst) {
  if (waitFirst) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  if (raise) throw std::runtime_error("the bridge went away");
}

struct Case {
  const char* name;
  bool waitFirst;
};
class TaskWait : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { testApp(); }
};
}  // namespace

TEST_P(TaskWait, ARaisingTaskRaisesWhereItIsAwaited) {
  const bool waitFirst = GetParam().waitFirst;
  try {
    finish(named(true, waitFirst));
    FAIL() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the bridge went away");
  }
  EXPECT_THROW(finish(nothing(true, waitFirst)), std::runtime_error);
}

TEST_P(TaskWait, AFinishingTaskGivesItsResult) {
  const bool waitFirst = GetParam().waitFirst;
  EXPECT_EQ(finish(named(false, waitFirst)).name, "Bench");
  EXPECT_NO_THROW(finish(nothing(false, waitFirst)));
}

INSTANTIATE_TEST_SUITE_P(Tasks, TaskWait, ::testing::Values(Case{"AtOnce", false}, Case{"AfterItsFirstWait", true}),
                         [](const auto& info) { return std::string(info.param.name); });
