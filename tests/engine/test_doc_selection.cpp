// Picking shapes: order kept, groups picked whole, the picked shape's layer
// made current, and selection changes never becoming undo steps.
#include "doc_fixture.h"

using nlohmann::json;
using namespace orva::test;

namespace {

// Runs selection commands against small designs and checks the order of the picked ids, the
// current layer and the flags in the view. Selection is state that carries over from one command
// to the next, so the steps of a sequence must run in the order written. A refusal is checked by
// its text and by a snapshot that stays the same.
class Selection : public DocTest {};

TEST_F(Selection, SequenceOfPicksGivesTheExpectedSelectionAfterEachStep) {
  // After the position and size come the group and the layer: "c" and "d" form group "g", and "e"
  // is alone on L2.
  open({{"a"}, {"b", 20, 0}, {"c", 40, 0, 10, 10, "g"}, {"d", 60, 0, 10, 10, "g"}, {"e", 80, 0, 10, 10, "", "L2"}},
       {"L2"});
  struct Step {
    json request;
    // Compared in order, so picking the right shapes in another order fails.
    std::vector<std::string> selection;
    std::string currentLayer;
  };
  // Each row starts from the selection the row before it left. Taking "b" out keeps L2 current,
  // because nothing new was picked, while selecting "c" brings L1 back. An id of null and a
  // missing id both clear the selection, and the current layer stays as it was.
  const std::vector<Step> steps = {
      {{{"cmd", "select"}, {"id", "b"}}, {"b"}, "L1"},
      {{{"cmd", "toggle"}, {"id", "a"}}, {"b", "a"}, "L1"},
      {{{"cmd", "toggle"}, {"id", "d"}}, {"b", "a", "d", "c"}, "L1"},  // a member picks its group, itself first
      {{{"cmd", "toggle"}, {"id", "c"}}, {"b", "a"}, "L1"},            // and leaves with it
      {{{"cmd", "toggle"}, {"id", "e"}}, {"b", "a", "e"}, "L2"},       // the picked shape's layer becomes current
      {{{"cmd", "toggle"}, {"id", "b"}}, {"a", "e"}, "L2"},
      {{{"cmd", "select"}, {"id", "c"}}, {"c", "d"}, "L1"},
      {{{"cmd", "select"}, {"id", nullptr}}, {}, "L1"},
      {{{"cmd", "selectAll"}}, {"a", "b", "c", "d", "e"}, "L1"},
      {{{"cmd", "select"}}, {}, "L1"},
  };
  for (const auto& step : steps) {
    json v = ok(step.request);
    EXPECT_EQ(selection(v), step.selection) << step.request.dump();
    EXPECT_EQ(v["currentLayer"], step.currentLayer) << step.request.dump();
    // Checked after each step, because one wrongly recorded pick would make a later undo appear to
    // do nothing.
    EXPECT_FALSE(v["canUndo"].get<bool>()) << "selection is no undo step: " << step.request.dump();
  }
}

TEST_F(Selection, SelectionIsOneGroupOnlyForExactlyOneWholeGroup) {
  open({{"a", 0, 0, 10, 10, "g"}, {"b", 20, 0, 10, 10, "g"}, {"c", 40, 0}});
  // Picking one member takes the whole group, so the flag is true although just "a" was named.
  EXPECT_TRUE(ok({{"cmd", "select"}, {"id", "a"}})["selectionIsOneGroup"].get<bool>());
  // The group is still whole, but "c" comes on top of it.
  EXPECT_FALSE(ok({{"cmd", "toggle"}, {"id", "c"}})["selectionIsOneGroup"].get<bool>());
  // A single shape without a group doesn't count as one.
  EXPECT_FALSE(ok({{"cmd", "select"}, {"id", "c"}})["selectionIsOneGroup"].get<bool>());
}

TEST_F(Selection, SelectManyIsAFlagOfTheView) {
  open({{"a"}});
  EXPECT_TRUE(ok({{"cmd", "selectMany"}, {"on", true}})["selectMany"].get<bool>());
  EXPECT_FALSE(ok({{"cmd", "selectMany"}, {"on", false}})["selectMany"].get<bool>());
}

TEST_F(Selection, RefusalsSayWhyAndChangeNothing) {
  open({{"a"}});
  // Something is selected beforehand, so a refused command that cleared the selection would be
  // noticed.
  ok({{"cmd", "select"}, {"id", "a"}});
  const json before = snapshot();
  // "toggle" needs an id, unlike "select", where leaving it out clears the selection. A number is
  // refused by "select" even though null is allowed.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"cmd", "select"}, {"id", "nope"}}, "There is no shape \"nope\" in the design."},
      {{{"cmd", "toggle"}, {"id", "nope"}}, "There is no shape \"nope\" in the design."},
      {{{"cmd", "toggle"}}, "\"id\" must be a text."},
      {{{"cmd", "select"}, {"id", 3}}, "\"id\" must be a text."},
      {{{"cmd", "selectMany"}}, "\"on\" must be true or false."},
  };
  for (const auto& [req, message] : cases) {
    EXPECT_EQ(error(req), message) << req.dump();
    EXPECT_EQ(snapshot(), before) << req.dump();
  }
}

}  // namespace
