// The text fields section, against the real engine: the serial number's
// settings, and the spreadsheet merge with the message the user reads after
// it, decided by what the engine answered.
#include <QLabel>
#include <QToolButton>

#include <cstdlib>

#include "child.h"
#include "design/action_row.h"
#include "design/design_menus.h"
#include "design/inspector/text_fields_section.h"
#include "design/stepper_row.h"
#include "fmt.h"
#include "group_row.h"
#include "test_inspector_fixture.h"

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3, and the bounds apply to whole
// numbers: a step of 0.4 ends as 1. The step is 1 at least and the digits run from 0 to 12, while
// the serial number itself may be negative.
TEST(SerialChange, CommittedNumbersAreWholeAndHeldToTheirBounds) {
  using F = SerialField;
  const struct {
    F field;
    double typed;
    Json sets;
  } cases[] = {
      {F::step, 0, {{"serialStep", 1}}},       {F::step, -3, {{"serialStep", 1}}},
      {F::step, 2.5, {{"serialStep", 3}}},     {F::step, 0.4, {{"serialStep", 1}}},
      {F::digits, 20, {{"serialDigits", 12}}}, {F::digits, -1, {{"serialDigits", 0}}},
      {F::digits, 4.4, {{"serialDigits", 4}}}, {F::serial, 2.5, {{"serial", 3}}},
      {F::serial, -2.5, {{"serial", -3}}},     {F::serial, -7, {{"serial", -7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(serialChange(c.field, c.typed), c.sets) << c.typed;
}

// An error from the engine comes first, even when rows are there, since those can belong to an
// earlier merge. Without an error, an empty or absent row list gives the no-rows message, and
// having rows gives no message.
TEST(MergeMessage, TheEnginesAnswerDecides) {
  const Json rows{{"mergeRows", {{"a"}}}};
  EXPECT_EQ(mergeMessage(std::nullopt, rows), std::nullopt);
  EXPECT_EQ(mergeMessage(std::string("Bad file."), rows), std::optional<std::string>("Bad file."));
  EXPECT_EQ(mergeMessage(std::nullopt, Json{{"mergeRows", Json::array()}}), std::optional<std::string>(kNoRows));
  EXPECT_EQ(mergeMessage(std::nullopt, Json::object()), std::optional<std::string>(kNoRows));
}

namespace {
// Unlike the text records in the other tests, this one names no font, as nothing here depends on
// which one is used.
Json fieldText(const std::string& id, const std::string& words) {
  Json s = squareShape(id, "L1", 20, 20, 30, 10, "text");
  s["text"] = {{"string", words}, {"size", 10}};
  return s;
}
}  // namespace

class TextFieldsTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    // The dialogs are shared by reference across tests. The replacement captures this fixture, so
    // the saved ones must be put back before the fixture goes, which TearDown does.
    saved = designFiles::dialogs();
    // Answers at once with the test's choice in place of a real dialog. An empty choice stands for
    // the user cancelling, and the file types asked for are kept for checking.
    designFiles::dialogs().openFile = [this](QWidget*, const FileTypeGroup& group) -> std::optional<QString> {
      asked.push_back(group);
      return chosen;
    };
    loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({fieldText("t1", "No. {serial} for {name}")}));
  }
  void TearDown() override {
    designFiles::dialogs() = saved;
    InspectorTest::TearDown();
  }
  // Null while no text in the design has a field, because the section is then not in the panel.
  TextFieldsSection* section() const { return static_cast<TextFieldsSection*>(panel->section("textFields")); }
  const Json& variables() const { return view()["variables"]; }
  QString file(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    // Binary mode keeps each "\n" as written on every platform. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement, before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }

  designFiles::Dialogs saved;
  std::optional<QString> chosen;
  std::vector<FileTypeGroup> asked;
};

TEST_F(TextFieldsTest, ShowsTheSerialSettingsAndTheMergeRow) {
  ASSERT_NE(section(), nullptr);
  EXPECT_EQ(child<NumberField>(section(), "serial")->box()->text().toStdString(),
            fmt(variables()["serial"].get<double>()));
  EXPECT_EQ(child<NumberField>(section(), "serialStep")->box()->text(), "1");
  EXPECT_FALSE(child<ActionRow>(section(), "mergeSpreadsheet")->isHidden());
  EXPECT_TRUE(child<GroupRow>(section(), "merged")->isHidden());
  EXPECT_TRUE(child<StepperRow>(section(), "mergeRow")->isHidden());
  EXPECT_EQ(section()->message(), "");
}

TEST_F(TextFieldsTest, SerialMinusPlusAndTypedValues) {
  // Starts from a typed 0 so that the steps below have known results: minus gives -1, and two
  // presses of plus give 1. Later 41.5 is rounded up to 42.
  type(child<NumberField>(section(), "serial"), "0");
  EXPECT_EQ(variables()["serial"], 0);
  child<QToolButton>(section(), "serialMinus")->click();
  EXPECT_EQ(variables()["serial"], -1);
  EXPECT_EQ(child<NumberField>(section(), "serial")->box()->text(), "-1");
  child<QToolButton>(section(), "serialPlus")->click();
  child<QToolButton>(section(), "serialPlus")->click();
  EXPECT_EQ(variables()["serial"], 1);
  type(child<NumberField>(section(), "serial"), "41.5");
  EXPECT_EQ(variables()["serial"], 42);
  EXPECT_EQ(child<NumberField>(section(), "serial")->box()->text(), "42");
}

TEST_F(TextFieldsTest, CountByAndDigitsAreHeldToTheirBounds) {
  // The fields are looked up once, before the loop, so this also relies on the section keeping its
  // boxes when the view changes. The order counts too: "-3" follows "0", and both store 1, so the
  // second has to correct the box without any change in the view.
  const struct {
    NumberField* field;
    const char* typed;
    const char* key;
    int stored;
  } cases[] = {
      {child<NumberField>(section(), "serialStep"), "0", "serialStep", 1},
      {child<NumberField>(section(), "serialStep"), "-3", "serialStep", 1},
      {child<NumberField>(section(), "serialStep"), "2.5", "serialStep", 3},
      {child<NumberField>(section(), "serialDigits"), "20", "serialDigits", 12},
      {child<NumberField>(section(), "serialDigits"), "-1", "serialDigits", 0},
      {child<NumberField>(section(), "serialDigits"), "5", "serialDigits", 5},
  };
  for (const auto& c : cases) {
    type(c.field, c.typed);
    EXPECT_EQ(variables()[c.key], c.stored) << c.key << " " << c.typed;
    // The box shows what was set, also when the view's value stayed the same.
    EXPECT_EQ(c.field->box()->text(), QString::number(c.stored)) << c.key << " " << c.typed;
  }
}

TEST_F(TextFieldsTest, MergingAFileShowsItsRowsAndColumns) {
  chosen = file("guests.csv", "name,city\nAda,London\nGrace,Arlington\nLinus,Helsinki\n");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].label, "CSV");
  EXPECT_EQ(asked[0].extensions, (QStringList{"csv", "txt"}));
  EXPECT_EQ(section()->message(), "");
  EXPECT_EQ(variables()["mergeRows"].size(), 3u);
  EXPECT_EQ(variables()["mergeName"], "guests.csv");
  EXPECT_TRUE(child<ActionRow>(section(), "mergeSpreadsheet")->isHidden());
  EXPECT_EQ(child<GroupRow>(section(), "merged")->titleLabel()->text(), "guests.csv");
  // The stored row counts from 0 and the labels from 1, so row 0 reads "row 1 of 3". Minus is off
  // there because no row comes before it.
  EXPECT_EQ(child<QLabel>(section(), "mergeCount")->text(), "row 1 of 3");
  EXPECT_EQ(child<StepperRow>(section(), "mergeRow")->titleLabel()->text(), "Next row: 1");
  EXPECT_FALSE(child<QToolButton>(child<StepperRow>(section(), "mergeRow"), "minus")->isEnabled());
  EXPECT_EQ(child<QLabel>(section(), "mergeColumns")->text(), "Columns: {name} {city}");

  child<QToolButton>(child<StepperRow>(section(), "mergeRow"), "plus")->click();
  EXPECT_EQ(variables()["row"], 1);
  EXPECT_EQ(child<QLabel>(section(), "mergeCount")->text(), "row 2 of 3");
  // All rows used: the count says so and the stepper stops at the last row.
  type(child<NumberField>(section(), "serial"), "9");  // any "variables" keeps the rows
  // The command takes the whole set of variables, so one key is changed in a copy. Row 3 is one
  // past the last of three rows, counted from 0, and means that all are used; the stepper still
  // names row 3, the last one.
  Json used = variables();
  used["row"] = 3;
  ASSERT_EQ(state->run("variables", Json{{"variables", used}}), std::nullopt);
  EXPECT_EQ(child<QLabel>(section(), "mergeCount")->text(), "all 3 rows used");
  EXPECT_EQ(child<StepperRow>(section(), "mergeRow")->titleLabel()->text(), "Next row: 3");
  EXPECT_FALSE(child<QToolButton>(child<StepperRow>(section(), "mergeRow"), "plus")->isEnabled());
  EXPECT_TRUE(child<QToolButton>(child<StepperRow>(section(), "mergeRow"), "minus")->isEnabled());
  EXPECT_EQ(variables()["mergeRows"].size(), 3u);
}

// Success has to be judged by the engine's answer. A section that waited for the view to change
// would take the second merge of the same file for a failure.
TEST_F(TextFieldsTest, MergingTheSameFileAgainStillWorks) {
  chosen = file("guests.csv", "name\nAda\nGrace\n");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  EXPECT_EQ(section()->message(), "");
  child<QToolButton>(section(), "chooseAnother")->click();  // the same file: the view does not change
  EXPECT_EQ(section()->message(), "");
  EXPECT_EQ(child<QLabel>(section(), "mergeCount")->text(), "row 1 of 2");
}

TEST_F(TextFieldsTest, ADamagedFileShowsTheEnginesWordsAndKeepsThePreviousMerge) {
  chosen = file("guests.csv", "name\nAda\n");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  // The quote before Ada is never closed, so the engine refuses the file. The message is shown,
  // and the name and rows of the earlier merge stay in use.
  chosen = file("broken.csv", "name,city\n\"Ada,London\n");
  child<QToolButton>(section(), "chooseAnother")->click();
  EXPECT_TRUE(section()->message().startsWith("The spreadsheet has a quoted cell that is never closed"))
      << section()->message().toStdString();
  EXPECT_EQ(variables()["mergeName"], "guests.csv");
  EXPECT_EQ(child<QLabel>(section(), "mergeCount")->text(), "row 1 of 1");

  chosen = file("empty.csv", "name,city\n");  // a header and nothing under it
  child<QToolButton>(section(), "chooseAnother")->click();
  EXPECT_EQ(section()->message(), "The spreadsheet has no rows below its header line.");

  chosen = file("good.csv", "name\nAda\nGrace\n");  // a merge that works clears the message
  child<QToolButton>(section(), "chooseAnother")->click();
  EXPECT_EQ(section()->message(), "");
}

TEST_F(TextFieldsTest, AFileThatCantBeReadSaysSo) {
  // This path is put together but no file is written there, so reading it must fail. The message
  // names the file without its folder, and the merge row stays on offer for another try.
  chosen = QString::fromStdString((folder / "gone.csv").string());
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  EXPECT_TRUE(section()->message().startsWith("Can't read gone.csv")) << section()->message().toStdString();
  EXPECT_FALSE(child<ActionRow>(section(), "mergeSpreadsheet")->isHidden());
}

TEST_F(TextFieldsTest, CancellingTheDialogChangesNothing) {
  // A failed merge first leaves a message on show. Cancelling must leave that message as it is,
  // which an empty one couldn't prove.
  chosen = file("broken.csv", "\"open");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  const QString said = section()->message();
  EXPECT_FALSE(said.isEmpty());
  chosen.reset();
  // A copy, since the comparison after the second tap needs the variables as they were.
  const Json before = variables();
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  EXPECT_EQ(section()->message(), said);
  EXPECT_EQ(variables(), before);
}

TEST_F(TextFieldsTest, RemoveKeepsTheSerialSettingsAndTheMessage) {
  chosen = file("guests.csv", "name\nAda\n");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  type(child<NumberField>(section(), "serialStep"), "2");
  type(child<NumberField>(section(), "serialDigits"), "4");
  // The failed merge puts up a message while the guests are still merged. Removing them then
  // resets the rows, headers, name and row number, but leaves the message, the step and the digits
  // alone.
  chosen = file("broken.csv", "name\n\"Ada\n");
  child<QToolButton>(section(), "chooseAnother")->click();
  const QString said = section()->message();
  ASSERT_FALSE(said.isEmpty());
  child<QToolButton>(section(), "removeMerge")->click();
  EXPECT_EQ(variables()["mergeRows"], Json::array());
  EXPECT_EQ(variables()["mergeHeaders"], Json::array());
  EXPECT_EQ(variables()["mergeName"], nullptr);
  EXPECT_EQ(variables()["row"], 0);
  EXPECT_EQ(variables()["serialStep"], 2);
  EXPECT_EQ(variables()["serialDigits"], 4);
  EXPECT_FALSE(child<ActionRow>(section(), "mergeSpreadsheet")->isHidden());
  EXPECT_EQ(section()->message(), said);
}

TEST_F(TextFieldsTest, StandsBelowTheShapeSectionsAndAboveTheLayers) {
  ASSERT_EQ(state->run("select", Json{{"id", "t1"}}), std::nullopt);
  const auto keys = panel->shownKeys();
  // Gives the key's place from the top, or the number of keys when it isn't shown. The ASSERT
  // below rules out that second result for the section under test before places are compared.
  auto at = [&keys](const std::string& key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  ASSERT_LT(at("textFields"), static_cast<long>(keys.size()));
  EXPECT_LT(at("shape t1"), at("textFields"));
  EXPECT_LT(at("textFields"), at("layers"));
}

TEST_F(TextFieldsTest, TheSectionGoesWithTheLastField) {
  ASSERT_NE(section(), nullptr);
  // The new text has no braces, so nothing in the design uses a field and the section is taken out
  // of the panel, not just hidden.
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({fieldText("t1", "Plain")}));
  EXPECT_EQ(panel->section("textFields"), nullptr);
}

// The section with a merge, for looking at: written to ORVA_TEST_SHOTS when
// that names a folder.
TEST_F(TextFieldsTest, SectionPaints) {
  chosen = file("guests.csv", "name,city\nAda,London\nGrace,Arlington\n");
  child<ActionRow>(section(), "mergeSpreadsheet")->tap();
  // The second file fails on purpose: the first merge stays and the error joins it, so the picture
  // shows both the merged rows and a message.
  chosen = file("broken.csv", "name\n\"Ada\n");
  child<QToolButton>(section(), "chooseAnother")->click();
  QCoreApplication::processEvents();
  const QImage image = section()->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.height(), 300);
  if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep) {
    EXPECT_TRUE(image.save(QString(keep) + "/inspector-text-fields.png"));
  }
}
