/*
 * Pins down how text from a GRBL controller becomes typed values: a reply line becomes one of
 * several response kinds, a status report a GrblStatus, and its parts machine states and
 * positions. The tests need no connection or event loop, just strings. Parsing is strict about the
 * outer shape and lenient inside it: an unknown line is kept as GrblOther, and a bad field in a
 * report is dropped while the rest is still read. Two suites are table-driven, so a new case is
 * one more row.
 */
#include <gtest/gtest.h>

#include "case_names.h"
#include "laser/grbl_response.h"

namespace {

struct ClassifyCase {
  const char* line;
  GrblResponse expected;
};

class ClassifyLine : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyLine, GivesTheReplyKind) {
  EXPECT_EQ(GrblResponse::parse(GetParam().line), GetParam().expected) << GetParam().line;
}

// ok is matched exactly: capitals or a trailing blank make it GrblOther. A setting splits at its
// first equals sign, so $0=10=x has the value 10=x, and its key must be a number, which sends $N0=
// to GrblOther. An error or alarm with an unreadable code gets code 0 and keeps its kind.
INSTANTIATE_TEST_SUITE_P(
    Replies, ClassifyLine,
    testing::Values(
        ClassifyCase{"ok", {GrblOk{}}}, ClassifyCase{"OK", {GrblOther{"OK"}}}, ClassifyCase{"ok ", {GrblOther{"ok "}}},
        ClassifyCase{"error:20", {GrblErrorResponse{20}}}, ClassifyCase{"error:", {GrblErrorResponse{0}}},
        // Not a number, but still an error: the line was refused.
        ClassifyCase{"error:abc", {GrblErrorResponse{0}}},
        ClassifyCase{"error:Bad number format", {GrblErrorResponse{0}}}, ClassifyCase{"ALARM:1", {GrblAlarm{1}}},
        ClassifyCase{"alarm:1", {GrblOther{"alarm:1"}}}, ClassifyCase{"ALARM:x", {GrblAlarm{0}}},
        ClassifyCase{"Grbl 1.1h ['$' for help]", {GrblWelcome{"Grbl 1.1h ['$' for help]"}}},
        ClassifyCase{"GRBL 1.1f", {GrblWelcome{"GRBL 1.1f"}}},
        ClassifyCase{"GrblHAL 1.1f", {GrblOther{"GrblHAL 1.1f"}}},
        ClassifyCase{"[MSG:Caution: Unlocked]", {GrblMessage{"Caution: Unlocked"}}},
        ClassifyCase{"[MSG:]", {GrblMessage{""}}},
        ClassifyCase{"[GC:G0 G54 G17 G21 G90 G94 M5 S0 F0]", {GrblFeedback{"GC:G0 G54 G17 G21 G90 G94 M5 S0 F0"}}},
        ClassifyCase{"[]", {GrblFeedback{""}}}, ClassifyCase{"[", {GrblOther{"["}}},
        ClassifyCase{"$130=400.000", {GrblSetting{130, "400.000"}}}, ClassifyCase{"$0=10=x", {GrblSetting{0, "10=x"}}},
        ClassifyCase{"$N0=", {GrblOther{"$N0="}}}, ClassifyCase{"$$", {GrblOther{"$$"}}},
        ClassifyCase{"$=5", {GrblOther{"$=5"}}}, ClassifyCase{"<>", {GrblOther{"<>"}}},
        ClassifyCase{"<|>", {GrblOther{"<|>"}}}, ClassifyCase{"hello", {GrblOther{"hello"}}}),
    [](const auto& info) { return caseName(info.param.line, info.index); });

TEST(StatusReport, IdleWithOffsetAndFeedAndSpindle) {
  auto s = GrblStatus::parse("<Idle|MPos:0.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, MachineState::of(MachineStateKind::idle));
  EXPECT_EQ(s->machinePosition, (Position{0, 0, 0}));
  EXPECT_EQ(s->workOffset, (Position{0, 0, 0}));
  // The report gives MPos, so the work position stays empty and is not worked out from the offset.
  EXPECT_FALSE(s->workPosition);
  EXPECT_EQ(s->feed, 0.0);
  EXPECT_EQ(s->spindle, 0.0);
  EXPECT_FALSE(s->overrides);
}

TEST(StatusReport, EveryField) {
  // A report may give WPos instead of MPos. With two coordinates Z is 0, and F, unlike FS, sets
  // the feed and leaves the spindle empty.
  auto s = GrblStatus::parse("<Hold:1|WPos:10,20|Bf:15,128|Ov:100,90,80|Pn:XZ|F:500|A:SF|Ln:7>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, MachineState::hold(1));
  EXPECT_EQ(s->workPosition, (Position{10, 20, 0}));
  EXPECT_EQ(s->plannerBlocks, 15);
  EXPECT_EQ(s->rxBytes, 128);
  EXPECT_EQ(s->overrides, (Overrides{100, 90, 80}));
  EXPECT_EQ(s->pins, "XZ");
  EXPECT_EQ(s->feed, 500.0);
  EXPECT_FALSE(s->spindle);
}

TEST(StatusReport, MalformedFieldsAreSkippedAndLaterFieldsWin) {
  auto s = GrblStatus::parse("<Run||MPos:1,x,2|Ov:100,100|FS:1200,300|F:900|Bf:3|junk|WCO:a>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->state, MachineState::of(MachineStateKind::run));
  EXPECT_EQ(s->machinePosition, (Position{1, 2, 0}));  // the x is dropped, not counted
  EXPECT_FALSE(s->overrides);                          // two numbers are not overrides
  EXPECT_EQ(s->feed, 900.0);                           // F after FS overwrites the feed
  EXPECT_EQ(s->spindle, 300.0);
  // One number in Bf fills the planner count and leaves the receive count empty.
  EXPECT_EQ(s->plannerBlocks, 3);
  EXPECT_FALSE(s->rxBytes);
  EXPECT_FALSE(s->workOffset);  // one unreadable number is no position
  // Without the opening bracket there is no report at all.
  EXPECT_FALSE(GrblStatus::parse("Idle|MPos:0,0,0>"));
  EXPECT_FALSE(GrblStatus::parse("<"));
}

TEST(StatusReport, StateChangesCompareByValue) {
  EXPECT_NE(GrblStatus::parse("<Idle|FS:0,0>"), GrblStatus::parse("<Idle|FS:0,1>"));
  // The code after Alarm plays no part in equality, so a change of it alone doesn't look like a
  // new state.
  EXPECT_EQ(GrblStatus::parse("<Alarm:1|FS:0,0>"), GrblStatus::parse("<Alarm|FS:0,0>"));
}

struct StateCase {
  const char* text;
  MachineState expected;
  const char* name;
};

class ParseState : public testing::TestWithParam<StateCase> {};

TEST_P(ParseState, ReadsKindCodeAndRaw) {
  const auto s = MachineState::parse(GetParam().text);
  EXPECT_EQ(s, GetParam().expected);
  // Equality skips the code for states other than hold and door, so code and raw are compared on
  // their own.
  EXPECT_EQ(s.code, GetParam().expected.code);
  EXPECT_EQ(s.raw, GetParam().expected.raw);
  EXPECT_EQ(s.toString(), GetParam().name);
}

// Unknown words keep their text in raw, and case counts, so idle is not Idle. Alarm:1 gives the
// same code as a plain alarm, while Door:x stays a door with code 0.
INSTANTIATE_TEST_SUITE_P(States, ParseState,
                         testing::Values(StateCase{"Idle", MachineState::of(MachineStateKind::idle), "idle"},
                                         StateCase{"Run", MachineState::of(MachineStateKind::run), "run"},
                                         StateCase{"Jog", MachineState::of(MachineStateKind::jog), "jog"},
                                         StateCase{"Alarm:1", MachineState::of(MachineStateKind::alarm), "alarm"},
                                         StateCase{"Check", MachineState::of(MachineStateKind::check), "check"},
                                         StateCase{"Home", MachineState::of(MachineStateKind::home), "home"},
                                         StateCase{"Sleep", MachineState::of(MachineStateKind::sleep), "sleep"},
                                         StateCase{"Hold", MachineState::hold(0), "hold(0)"},
                                         StateCase{"Hold:1", MachineState::hold(1), "hold(1)"},
                                         StateCase{"Door:3", MachineState::door(3), "door(3)"},
                                         StateCase{"Door:x", MachineState::door(0), "door(0)"},
                                         StateCase{"Tool", {MachineStateKind::unknown, 0, "Tool"}, "unknown(Tool)"},
                                         StateCase{"idle", {MachineStateKind::unknown, 0, "idle"}, "unknown(idle)"},
                                         StateCase{"", {MachineStateKind::unknown, 0, ""}, "unknown()"}),
                         [](const auto& info) {
                           // gtest refuses duplicate test names, so the text and the expected
                           // state are joined.
                           return caseName(std::string(info.param.text) + " as " + info.param.name);
                         });

TEST(MachineStateEquality, CodesMatterOnlyForHoldAndDoor) {
  EXPECT_NE(MachineState::hold(0), MachineState::hold(1));
  EXPECT_NE(MachineState::door(0), MachineState::door(1));
  EXPECT_NE((MachineState{MachineStateKind::unknown, 0, "A"}), (MachineState{MachineStateKind::unknown, 0, "B"}));
  // Pins the numbering: a kind added ahead of unknown would shift it.
  EXPECT_EQ(static_cast<int>(MachineStateKind::unknown), 9);
}

TEST(PositionText, ParsesAndDoesArithmetic) {
  // An unreadable part is dropped and the later ones move up: 1 and 2 become X and Y. At least two
  // numbers are needed, so 1 alone fails.
  EXPECT_EQ(Position::parse("1,x,2"), (Position{1, 2, 0}));
  EXPECT_EQ(Position::parse("1.5,-2,3"), (Position{1.5, -2, 3}));
  EXPECT_FALSE(Position::parse("1"));
  EXPECT_FALSE(Position::parse(""));
  EXPECT_EQ((Position{100, 50, 0} - Position{10, 10, 0}), (Position{90, 40, 0}));
  EXPECT_EQ((Position{1, 2, 3} + Position{1, 1, 1}), (Position{2, 3, 4}));
  EXPECT_EQ((Position{1, 2.5, 0}).toString(), "Position(1, 2.5, 0)");
}

}  // namespace
