// The plain rules behind the controls and the start-up, as tables.
#include <gtest/gtest.h>

#include <map>

#include <QKeySequence>

#include "case_names.h"
#include "design/design_shortcuts.h"
#include "design/number_field.h"
#include "laser/laser_controller.h"
#include "shell/start_up.h"

// `value` is what the field held before the entry and `shown` what it displays afterwards.
// `changed` is empty when the owner has nothing new to hear, which differs from a change to 0.
struct CommitCase {
  const char* text;
  double value;
  std::optional<double> minimum;
  const char* shown;
  std::optional<double> changed;
};

class NumberCommit : public ::testing::TestWithParam<CommitCase> {};

// Commit is called as a plain function of text, old value and minimum, so no widget, focus or
// application object is needed.
TEST_P(NumberCommit, ShowsAndHandsOnTheRightValue) {
  const auto& c = GetParam();
  const auto r = NumberField::commit(c.text, c.value, c.minimum);
  EXPECT_EQ(r.shown, c.shown);
  EXPECT_EQ(r.changed, c.changed);
}

// A comma counts as the decimal point, and text that is no plain number, such as "-", "1.2.3" or
// "1e3", brings back the old value. "0.01" with a minimum of 0.1 is raised to 0.1: from 1 that is
// a change, from 0.1 it isn't. The long run of digits exceeds the largest double, about 1.8e308,
// so 9 stays. "1234.56789" is shown with three decimals but handed on in full.
INSTANTIATE_TEST_SUITE_P(
    Entries, NumberCommit,
    ::testing::Values(
        CommitCase{"1,5", 2, std::nullopt, "1.5", 1.5}, CommitCase{"  7 ", 2, std::nullopt, "7", 7.0},
        CommitCase{"", 2.5, std::nullopt, "2.5", std::nullopt}, CommitCase{"-", 2.5, std::nullopt, "2.5", std::nullopt},
        CommitCase{".", 3, std::nullopt, "3", std::nullopt}, CommitCase{"1.2.3", 3, std::nullopt, "3", std::nullopt},
        CommitCase{"5.", 3, std::nullopt, "5", 5.0}, CommitCase{".5", 3, std::nullopt, "0.5", 0.5},
        CommitCase{"-.5", 3, std::nullopt, "-0.5", -0.5}, CommitCase{"0.01", 1, 0.1, "0.1", 0.1},
        CommitCase{"0.01", 0.1, 0.1, "0.1", std::nullopt}, CommitCase{"2.50", 2.5, std::nullopt, "2.5", std::nullopt},
        CommitCase{"-0", 0, std::nullopt, "0", std::nullopt}, CommitCase{"1e3", 4, std::nullopt, "4", std::nullopt},
        CommitCase{"--1", 4, std::nullopt, "4", std::nullopt},
        CommitCase{"12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                   "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                   "12345678901234567890123456789012345678901234567890123456789012345678901234567890"
                   "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                   9, std::nullopt, "9", std::nullopt},
        CommitCase{"1234.56789", 0, std::nullopt, "1234.568", 1234.56789}),
    [](const auto& info) { return caseName(std::string("typed ") + info.param.text, info.index); });

// An empty `action` means that the combination is no shortcut, so the key is left for others to
// use.
struct KeyCase {
  int key;
  Qt::KeyboardModifiers modifiers;
  std::optional<DesignShortcut> action;
};

class ShortcutTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ShortcutTable, OneKeyWithExactlyTheListedModifiers) {
  EXPECT_EQ(designShortcutFor(GetParam().key, GetParam().modifiers), GetParam().action);
}

using S = DesignShortcut;
// Control and Meta each work as the command key, but both together match nothing. Shift turns undo
// into redo on Z, yet on A it cancels the match. The keypad flag alone is ignored, so 0 from the
// number pad fits the view like the 0 of the main row. Delete and Backspace act only when no
// modifier is held.
INSTANTIATE_TEST_SUITE_P(Keys, ShortcutTable,
                         ::testing::Values(KeyCase{Qt::Key_Z, Qt::ControlModifier, S::undo},
                                           KeyCase{Qt::Key_Z, Qt::MetaModifier, S::undo},
                                           KeyCase{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, S::redo},
                                           KeyCase{Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier, S::redo},
                                           KeyCase{Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
                                           KeyCase{Qt::Key_Z, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
                                           KeyCase{Qt::Key_Z, Qt::NoModifier, std::nullopt},
                                           KeyCase{Qt::Key_A, Qt::ControlModifier, S::selectAll},
                                           KeyCase{Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
                                           KeyCase{Qt::Key_D, Qt::MetaModifier, S::duplicate},
                                           KeyCase{Qt::Key_B, Qt::ControlModifier, S::prepareBurn},
                                           KeyCase{Qt::Key_0, Qt::ControlModifier, S::fit},
                                           KeyCase{Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, S::fit},
                                           KeyCase{Qt::Key_Delete, Qt::NoModifier, S::remove},
                                           KeyCase{Qt::Key_Backspace, Qt::NoModifier, S::remove},
                                           KeyCase{Qt::Key_Delete, Qt::ControlModifier, std::nullopt},
                                           KeyCase{Qt::Key_Backspace, Qt::ShiftModifier, std::nullopt},
                                           KeyCase{Qt::Key_Q, Qt::ControlModifier, std::nullopt}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and wants each one unique, so the readable key text goes through
                           // caseName together with the index.
                           return caseName(
                               QKeySequence(info.param.key | info.param.modifiers).toString().toStdString());
                         });

// `env` holds the variables that count as set for the case, and one that isn't listed is unset.
// `screenshot` tells only whether the plan has one, not which path it holds.
struct PlanCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool laserTab;
  bool screenshot;
  bool reconnect;
};

class StartUpTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StartUpTable, TabScreenshotAndReconnection) {
  const auto& c = GetParam();
  // The lookup is handed in as a function, so the real environment of the machine can't sway the
  // result. An unset variable gives nullopt, which is not the same as an empty text.
  const StartPlan plan = planStartUp([&](const char* name) -> std::optional<std::string> {
    auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(plan.laserTab, c.laserTab);
  EXPECT_EQ(plan.screenshot.has_value(), c.screenshot);
  EXPECT_EQ(plan.reconnect, c.reconnect);
}

// Only the exact lower-case "laser" opens the laser tab. Reconnection is on by default and is
// turned off by either ORVA_CONNECT or ORVA_SCREENSHOT, even when the connect text has no port, as
// with "shed". Choosing a tab leaves it on.
INSTANTIATE_TEST_SUITE_P(
    Switches, StartUpTable,
    ::testing::Values(
        PlanCase{"none", {}, false, false, true}, PlanCase{"laserTab", {{"ORVA_TAB", "laser"}}, true, false, true},
        PlanCase{"capitalLaser", {{"ORVA_TAB", "Laser"}}, false, false, true},
        PlanCase{"designTab", {{"ORVA_TAB", "design"}}, false, false, true},
        PlanCase{"connect", {{"ORVA_CONNECT", "127.0.0.1:8023"}}, false, false, false},
        PlanCase{"connectWithoutPort", {{"ORVA_CONNECT", "shed"}}, false, false, false},
        PlanCase{"screenshot", {{"ORVA_SCREENSHOT", "/tmp/a.png"}}, false, true, false},
        PlanCase{
            "all", {{"ORVA_SCREENSHOT", "a.png"}, {"ORVA_TAB", "laser"}, {"ORVA_CONNECT", "h:1"}}, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Seconds become whole milliseconds: "1.0004" is 1000.4 and ends as 1000. Only an unset value
// means the default of 3000; unusable text gives nullopt, so a caller can tell the two apart.
// Hexadecimal and exponent forms are refused although common number parsers take them.
TEST(StartUpRules, ScreenshotDelay) {
  EXPECT_EQ(screenshotDelay(std::nullopt), 3000);
  EXPECT_EQ(screenshotDelay("0.5"), 500);
  EXPECT_EQ(screenshotDelay("0"), 0);
  EXPECT_EQ(screenshotDelay("1.0004"), 1000);
  EXPECT_EQ(screenshotDelay("soon"), std::nullopt);
  EXPECT_EQ(screenshotDelay(""), std::nullopt);
  EXPECT_EQ(screenshotDelay("0x10"), std::nullopt);
  EXPECT_EQ(screenshotDelay("1e3"), std::nullopt);
}

// The kind is the extension in lower case, so "Plan.SVG" gives "svg" while the name keeps its
// capitals. Without a dot the whole name serves as the kind. The last path has the lone byte E9,
// which is not valid UTF-8, and so takes the "file64:" form.
TEST(StartUpRules, ImportArgumentsFromThePath) {
  EXPECT_EQ(importArguments("/tmp/Plan.SVG").dump(), R"({"kind":"svg","data":"file:/tmp/Plan.SVG","name":"Plan.SVG"})");
  EXPECT_EQ(importArguments("drawing").dump(), R"({"kind":"drawing","data":"file:drawing","name":"drawing"})");
  // Bytes JSON text can't carry go as Base64, every one kept.
  EXPECT_EQ(importArguments("/tmp/\xE9t\xE9.svg")["data"], "file64:L3RtcC/pdOkuc3Zn");
}

// Both parts stay text at this stage. No colon and two colons are refused alike; whether the
// second part is a usable port is for connectPort to decide.
TEST(StartUpRules, ConnectSplitsIntoExactlyTwoParts) {
  EXPECT_EQ(splitConnect("127.0.0.1:8023"), std::make_pair(std::string("127.0.0.1"), std::string("8023")));
  EXPECT_FALSE(splitConnect("shed"));
  EXPECT_FALSE(splitConnect("a:b:c"));
}

struct PortCase {
  const char* name;
  const char* text;
  std::optional<int> port;
};

class ConnectPortTable : public ::testing::TestWithParam<PortCase> {};

// The text is judged as a whole: one character that isn't a digit, at either end or in the middle,
// leaves no port.
TEST_P(ConnectPortTable, OnlyDigitsOfAPortFromOneTo65535) { EXPECT_EQ(connectPort(GetParam().text), GetParam().port); }

// 1 and 65535 are the outermost values accepted, with 0 and 65536 just beyond them. A leading zero
// is harmless and still read as decimal, so "08023" is 8023. The number of twenty nines doesn't
// fit an int and must give no port rather than wrap round to one. The cases carry spelled-out
// names because texts such as "-1" aren't allowed as test names.
INSTANTIATE_TEST_SUITE_P(
    Ports, ConnectPortTable,
    ::testing::Values(PortCase{"usual", "8023", 8023}, PortCase{"lowest", "1", 1}, PortCase{"highest", "65535", 65535},
                      PortCase{"leadingZero", "08023", 8023}, PortCase{"zero", "0", std::nullopt},
                      PortCase{"aboveRange", "65536", std::nullopt}, PortCase{"negative", "-1", std::nullopt},
                      PortCase{"leadingBlank", " 80", std::nullopt}, PortCase{"trailingBlank", "80 ", std::nullopt},
                      PortCase{"plusSign", "+80", std::nullopt}, PortCase{"empty", "", std::nullopt},
                      PortCase{"letter", "8o23", std::nullopt}, PortCase{"hexadecimal", "0x50", std::nullopt},
                      PortCase{"exponent", "1e3", std::nullopt}, PortCase{"fraction", "80.0", std::nullopt},
                      PortCase{"beyondAnInteger", "99999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Here a blank separates the parts and the port comes back as a number, unlike with splitConnect.
// "80x" begins with a valid number but isn't one as a whole, so the entry is dropped instead of
// being read as 80.
TEST(LaserControllerRules, LastBridgeNeedsExactlyHostAndWholePort) {
  EXPECT_EQ(LaserController::parseLast("192.168.1.20 8023"), std::make_pair(std::string("192.168.1.20"), 8023));
  EXPECT_FALSE(LaserController::parseLast("192.168.1.20"));
  EXPECT_FALSE(LaserController::parseLast("host 80x"));
  EXPECT_FALSE(LaserController::parseLast("a b c"));
}
