#pragma once
// Serving the Qt event loop until a condition holds, for as long as the
// test's processes keep moving (see progress_wait.h).
#include <QTest>

#include <chrono>

#include "progress_wait.h"

namespace orva_test {

// True once `done` holds; false when it didn't and nothing moved for `still`.
template <class F>
bool waitWhileMoving(F&& done, std::chrono::milliseconds still) {
  Stillness watch(still);
  for (;;) {
    if (QTest::qWaitFor([&] { return static_cast<bool>(done()); }, 50)) return true;
    if (!watch.moving()) return static_cast<bool>(done());
  }
}

}  // namespace orva_test
