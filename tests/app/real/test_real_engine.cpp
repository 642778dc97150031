// AppState, the edit channel and "job" against the real engine library.
#include <gtest/gtest.h>

#include "app_state.h"
#include "engine.h"
#include "engine_writes.h"
#include "pending_job.h"
#include "shell/start_up.h"
#include "temp_folder.h"
#include "test_paths.h"

namespace fs = std::filesystem;

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
    ::setenv("ORVA_HOME", dir.path().c_str(), 1);
  }
  void TearDown() override { letEngineWritesLand(dir.path()); }
  TempFolder dir;
};

TEST_F(RealEngine, FirstStartOpensAFreshDesignAndMakesAProfileFromItsBed) {
  auto state = AppState::load();
  const Json& bed = (*state->view())["bed"];
  ASSERT_TRUE(bed["width"].is_number());
  EXPECT_EQ(state->profile()["bedWidth"], bed["width"]);
  EXPECT_EQ(state->profile()["bedHeight"], bed["height"]);
  EXPECT_EQ(state->profile()["maxPower"], bed["maxPower"]);
  EXPECT_TRUE(fs::exists(dir / "lasers.json"));
  for (const char* key : {"bed", "shapes", "layers", "selection", "origin", "shapeCounts"})
    EXPECT_TRUE(state->view()->contains(key)) << key;
}

// A name the system opens though it is not UTF-8 (an old Latin-1 file, a
// stray byte): the engine opens the very same file.
TEST_F(RealEngine, AFileWhoseNameIsNotUtf8IsImported) {
  const fs::path file = dir / std::string("Pl\xE4n-\xFF.svg");
  writeAll(file,
           "<svg xmlns='http://www.w3.org/2000/svg' width='10mm' height='10mm' viewBox='0 0 10 10'>"
           "<line x1='0' y1='0' x2='5' y2='5' stroke='black'/></svg>");
  ASSERT_TRUE(fs::exists(file));
  auto state = AppState::load();
  EXPECT_EQ(state->run("importDrawing", importArguments(file.string())), std::nullopt);
  ASSERT_EQ((*state->view())["shapes"].size(), 1u);
}

TEST_F(RealEngine, RefusedUndoReturnsTheEnginesTextAndKeepsTheView) {
  auto state = AppState::load();
  auto before = state->view();
  const auto refusal = state->run("undo");
  ASSERT_TRUE(refusal) << "an undo with nothing to undo was accepted";
  EXPECT_FALSE(refusal->empty());
  EXPECT_EQ(state->view(), before);
}

TEST_F(RealEngine, EditsGoThroughTheChannelAndReplaceTheView) {
  auto state = AppState::load();
  auto before = state->view();
  ASSERT_EQ(state->run("beginChange"), std::nullopt);
  ASSERT_EQ(state->run("endChange"), std::nullopt);
  EXPECT_NE(state->view(), before);
  EXPECT_TRUE((*state->view())["shapes"].is_array());
}

// A damaged design never blocks the start: it is set aside under a free
// name, the user hears of it once, and the work starts on an empty design.
TEST_F(RealEngine, DamagedDesignIsSetAsideAndAnEmptyDesignOpens) {
  writeAll(dir / "current.orva.damaged", "an older damaged copy");
  for (const std::string damaged : {"{\"shapes\": [", "[1, 2, 3]"}) {
    writeAll(dir / "current.orva", damaged);
    auto state = AppState::load();
    EXPECT_TRUE((*state->view())["shapes"].empty());
    const auto notice = state->takeStartNotice();
    ASSERT_TRUE(notice) << damaged;
    EXPECT_NE(notice->find("damaged"), std::string::npos) << *notice;
    EXPECT_EQ(state->takeStartNotice(), std::nullopt);  // said once
    EXPECT_FALSE(fs::exists(dir / "current.orva"));
  }
  // Nothing lost: each damaged text kept whole under its own name.
  EXPECT_EQ(readAll(dir / "current.orva.damaged"), "an older damaged copy");
  EXPECT_EQ(readAll(dir / "current.orva.damaged-2"), "{\"shapes\": [");
  EXPECT_EQ(readAll(dir / "current.orva.damaged-3"), "[1, 2, 3]");
  // The next start finds nothing to set aside and says nothing.
  auto state = AppState::load();
  EXPECT_EQ(state->takeStartNotice(), std::nullopt);
}

TEST_F(RealEngine, JobFromTextMeasuresTheGcode) {
  PendingJob job = PendingJob::fromText("Square", "G21 G90\n; a square\nM4 S500\nG1 X10 Y0 F1000\nG1 X10 Y10\nM5\n");
  EXPECT_EQ(job.name, "Square");
  EXPECT_FALSE(job.lines.empty());
  ASSERT_TRUE(job.bounds);
  EXPECT_DOUBLE_EQ((*job.bounds)[2], 10);
  EXPECT_FALSE(job.usesConstantPower);
  EXPECT_FALSE(job.startsAtLaserPosition);
}

TEST_F(RealEngine, JobRefusalsComeBackAsEngineErrors) {
  try {
    PendingJob::fromText("Nothing", "; only a comment\n\n");
    ADD_FAILURE() << "an empty job was accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message, "Empty");
  }
  try {
    PendingJob::fromText("Long", "\nG1 X" + std::string(90, '1') + "\n");
    ADD_FAILURE() << "a long line was accepted";
  } catch (const EngineError& e) {
    EXPECT_NE(e.message.find("LineTooLong"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("line_number: 2"), std::string::npos) << e.message;
  }
}
