#pragma once
// The check every action of the user passes: it is one undo step. One undo
// brings the engine's design back exactly as it was before the action, and
// a second one goes on to the step before it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_state.h"
#include "engine.h"

namespace one_undo {

// The engine's design as it would be saved, without the counters for fresh
// ids and revisions: those never go back, so that an id or a revision the
// application has seen is never given to other lines.
inline std::string savedDesign() {
  Json d = Engine::shared().call("design");
  d.erase("nextId");
  d.erase("nextRev");
  return d.dump();
}

// Performs the action on a design whose set-up ended with a step of its own
// and checks it. `settle` lets the screen take each change in; `afterUndo`
// checks what else must stand again once the one undo has taken it back.
inline void expectOneStep(AppState& state, const std::function<void()>& perform, const std::function<void()>& settle,
                          const std::function<void()>& afterUndo = {}) {
  settle();
  // The step the set-up ended with, so that a second undo is seen to go there.
  const std::string before = savedDesign();
  ASSERT_EQ(state.run("undo"), std::nullopt);
  const std::string earlier = savedDesign();
  ASSERT_EQ(state.run("redo"), std::nullopt);
  ASSERT_EQ(savedDesign(), before);
  ASSERT_NE(earlier, before);
  settle();

  perform();
  if (::testing::Test::HasFatalFailure()) return;
  settle();
  ASSERT_NE(savedDesign(), before) << "the action changed nothing";

  ASSERT_EQ(state.run("undo"), std::nullopt);
  EXPECT_EQ(savedDesign(), before) << "one undo must take the whole action back, and only it";
  settle();
  if (afterUndo) afterUndo();
  ASSERT_EQ(state.run("undo"), std::nullopt);
  EXPECT_EQ(savedDesign(), earlier) << "the action must be one step, not two";
}

}  // namespace one_undo
