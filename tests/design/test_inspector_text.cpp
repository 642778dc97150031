// The text settings in the shape card of a picked text, against the real
// engine: every control sends one "setText" with all of the text's settings and one
// change, and the block shows the new view. Fonts are only those the engine
// itself lists, so no machine's set of fonts is assumed.
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <cstdlib>
#include <functional>

#include "child.h"
#include "design/font_list.h"
#include "design/inspector/shape_section.h"
#include "design/inspector/text_settings.h"
#include "design/switch_row.h"
#include "segmented.h"
#include "test_inspector_fixture.h"
#include "theme.h"
#include "toggle_switch.h"
#include "view_access.h"

// A field needs at least one character between an opening brace and the next closing one. A
// closing brace can't be that character, so "{}}" fails, while in "{{}" the second opening brace
// counts as the content. An empty pair doesn't hide a later field, as "{} and {date}" shows, and
// neither does a stray closing brace before one, as in "x}{y}".
TEST(TextFieldRule, BracesHoldAFieldOnlyWithSomethingInside) {
  const std::pair<const char*, bool> cases[] = {
      {"{serial}", true}, {"No. {name}", true},    {"{}", false}, {"plain", false}, {"{", false}, {"}{", false},
      {"{}}", false},     {"{} and {date}", true}, {"{{}", true}, {"a { b", false}, {"", false},  {"x}{y}", true},
  };
  for (const auto& [words, field] : cases) EXPECT_EQ(hasTextField(words), field) << words;
}

// The radius is the larger of 20 and four times the text size. Size 3 would give 12 and is raised
// to 20, size 5 is where the two meet, and 5.5 is just past it with 22.
TEST(ArcRule, RadiusIsFourSizesButTwentyAtLeast) {
  const std::pair<double, double> cases[] = {{3, 20}, {10, 40}, {5, 20}, {5.5, 22}, {0.5, 20}, {30, 120}};
  for (const auto& [size, radius] : cases) {
    const Json arc = newArc(size);
    EXPECT_DOUBLE_EQ(arc["radius"].get<double>(), radius) << size;
    // The radius is copied from the result itself, because the line above has already checked it
    // with a tolerance. This comparison is for the other keys and their starting values, and it
    // also fails if a key is added or left out.
    EXPECT_EQ(arc, (Json{{"kind", "arc"},
                         {"radius", arc["radius"]},
                         {"bottom", false},
                         {"points", Json::array()},
                         {"closed", false},
                         {"reversed", false},
                         {"position", 0.5}}));
  }
}

namespace {
// The first family the engine lists, and the font name it gives for it.
struct Font {
  std::string family, name;
};
// Gives empty strings when the engine lists no family, and an empty name when it has no font name
// for the family. The fixture's SetUp turns either case into a failure, so the tests can rely on
// both strings.
Font listedFont() {
  const Json families = Engine::shared().call("families");
  if (!families.is_array() || families.empty()) return {};
  Font f{families[0].get<std::string>(), {}};
  const Json name = Engine::shared().call("fontName", Json{{"family", f.family}});
  if (name.is_string()) f.name = name.get<std::string>();
  return f;
}

// Builds a text on top of the square's record: a 30 by 10 box at 20, 20 with the kind "text". The
// settings hold no "path", which is how a straight text is stored; a test that wants an arc adds
// one to the record before loading it.
Json textRecord(const std::string& id, const std::string& layer, const std::string& words, const std::string& font,
                double size) {
  Json s = squareShape(id, layer, 20, 20, 30, 10, "text");
  s["name"] = "Text " + id;
  s["text"] = {{"string", words}, {"fontName", font}, {"size", size}};
  return s;
}

// The engine writes a map's keys in an order of its own.
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

// Clicks the middle of a segment, counted from 0, taking the segments as equally wide. In a
// control 200 wide with two segments, segment 1 is clicked at 200 * 3 / 4 = 150. A failed ASSERT
// leaves just this helper, so the calling test goes on to its own checks.
void pick(Segmented* choice, int segment) {
  ASSERT_NE(choice, nullptr);
  ASSERT_LT(segment, choice->segmentCount());
  const int x = choice->width() * (2 * segment + 1) / (2 * choice->segmentCount());
  QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(x, choice->height() / 2));
}
}  // namespace

class TextSettingsTest : public InspectorTest {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
  // font name. Each test then starts with "Hello" at size 10, straight and picked.
  void SetUp() override {
    InspectorTest::SetUp();
    font = listedFont();
    ASSERT_FALSE(font.name.empty()) << "the engine lists no font it can use";
    put("Hello", font.name, 10);
  }
  // Replaces the whole design by one layer and one text, with that text picked so that its shape
  // section is in the panel. Calling it again in a test starts over from a fresh design.
  void put(const std::string& words, const std::string& fontName, double size) {
    loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({textRecord("t1", "L1", words, fontName, size)}),
               Json::array({"t1"}));
  }
  // Null when the section isn't there or its shape has no text settings. The cast is unchecked and
  // relies on keys of the form "shape <id>" belonging to a ShapeSection. It looks the section up
  // anew on every call, so a test needn't hold a pointer across a reload.
  TextSettings* text() const {
    auto* section = static_cast<ShapeSection*>(panel->section("shape t1"));
    return section ? section->textSettings() : nullptr;
  }
  // The text settings build their rows into the shape section's card, so the
  // rows are found under the section that owns the settings.
  QObject* textRows() const { return text()->parent(); }
  const Json& current() const { return shape("t1")["text"]; }
  // Whether the row would show with the panel on screen.
  bool shown(const QWidget* w) const { return w->isVisibleTo(panel); }
  // The settings as they were, with `change` made: what one "setText" must leave.
  template <class Change>
  Json expected(Change change) const {
    // This is a copy, so the change stays out of the view. Call it before using the control: it
    // starts from the settings as they stand at that moment, and every key the change leaves alone
    // must come back the same.
    Json s = current();
    change(s);
    return s;
  }
  // Counts the state's change signals since startCounting, which stand for the commands that had
  // an effect. startCounting must have been called first, as there is no spy before that.
  int commandsSent() const { return static_cast<int>(sent->count()); }
  // A new spy starts from zero, so the changes made while loading or preparing the design are left
  // out of the count.
  void startCounting() { sent = std::make_unique<QSignalSpy>(state.get(), &AppState::changed); }

  Font font;
  std::unique_ptr<QSignalSpy> sent;
};

TEST_F(TextSettingsTest, ShowsTheTextAsTheViewHasIt) {
  ASSERT_NE(text(), nullptr);
  EXPECT_EQ(child<QPlainTextEdit>(textRows(), "textBox")->toPlainText(), "Hello");
  EXPECT_FALSE(child<QToolButton>(textRows(), "applyText")->isEnabled());
  EXPECT_FALSE(shown(child<QWidget>(textRows(), "textFieldsLine")));
  EXPECT_EQ(child<FontList>(textRows(), "textFont")->currentText().toStdString(), font.family);
  EXPECT_EQ(child<NumberField>(textRows(), "textSize")->box()->text(), "10");
  // Two segments, straight and arc. The third is there just while the text sits on a shape, as the
  // test with the ring shows.
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->segmentCount(), 2);
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->value().toInt(), static_cast<int>(TextLine::straight));
  EXPECT_TRUE(shown(child<QLabel>(textRows(), "straightNote")));
  EXPECT_EQ(child<QLabel>(textRows(), "straightNote")->text(),
            "To run text along a drawing, select both and choose Put text on shape.");
  EXPECT_FALSE(shown(child<NumberField>(textRows(), "textRadius")));
  EXPECT_FALSE(shown(child<QSlider>(textRows(), "textPosition")));
}

// "Apply text" is drawn as a button, a tint under its label, in either state,
// not as a line of text on the card.
TEST_F(TextSettingsTest, ApplyTextLooksLikeAButton) {
  window->resize(380, 900);
  QToolButton* apply = child<QToolButton>(textRows(), "applyText");
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    // "Hello" is what the design already holds, so putting it back leaves nothing to apply and the
    // button is off. Other words turn it on.
    child<QPlainTextEdit>(textRows(), "textBox")->setPlainText(enabled ? "Hello there" : "Hello");
    ASSERT_EQ(apply->isEnabled(), enabled);
    // Lets waiting layout and paint events run, so that the sizes and the picture below belong to
    // the new state.
    QCoreApplication::processEvents();
    // The button as drawn on its card: few of its points are the bare card.
    QWidget* row = apply->parentWidget();
    // The button sits in a row and the row in the card. The picture is taken from the card, cut to
    // the button's place, so that the card's own colour shows wherever the button paints nothing.
    QWidget* cardWidget = row->parentWidget();
    const QRect at(apply->mapTo(cardWidget, QPoint(0, 0)), apply->size());
    const QImage drawn = cardWidget->grab(at).toImage();
    if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep)
      cardWidget->grab().save(QString("%1/apply-text-%2.png").arg(keep, enabled ? "on" : "off"));
    const QRgb card = OrvaColour::card.rgb();
    int bare = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) bare += drawn.pixel(x, y) == card;
    // Fewer than a quarter of the points may have exactly the card's colour. For a button of 100
    // by 30 that is fewer than 750 of 3000. A bare label would leave far more of the card showing.
    EXPECT_LT(bare, drawn.width() * drawn.height() / 4) << bare << " of " << drawn.width() * drawn.height();
    // Room round its label, and the box's left edge.
    const QFontMetrics metrics(apply->font());
    EXPECT_GT(apply->width(), metrics.horizontalAdvance(apply->text()) + 16);
    EXPECT_GE(apply->height(), metrics.height() + 8);
    EXPECT_EQ(apply->mapTo(row, QPoint(0, 0)).x(),
              child<QPlainTextEdit>(textRows(), "textBox")->mapTo(row, QPoint(0, 0)).x());
  }
}

// The shape still has its section, so null here comes from the section having no text settings and
// not from a failed lookup.
TEST_F(TextSettingsTest, OtherShapesHaveNoTextSettings) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({squareShape("s1", "L1", 0, 0, 10, 10)}),
             Json::array({"s1"}));
  auto* section = static_cast<ShapeSection*>(panel->section("shape s1"));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->textSettings(), nullptr);
}

TEST_F(TextSettingsTest, ApplyTextSendsTheWordsAndTheBoxFollowsUndo) {
  const Json wanted = expected([](Json& s) { s["string"] = "Hi\nthere"; });
  // Line breaks at the start and end are dropped before sending, and the one between the words is
  // kept. The box then shows the trimmed words, which match the design again, so the button goes
  // off.
  child<QPlainTextEdit>(textRows(), "textBox")->setPlainText("\nHi\nthere\n");
  EXPECT_TRUE(child<QToolButton>(textRows(), "applyText")->isEnabled());
  startCounting();
  child<QToolButton>(textRows(), "applyText")->click();
  EXPECT_EQ(commandsSent(), 1);
  EXPECT_EQ(current(), wanted);
  EXPECT_EQ(child<QPlainTextEdit>(textRows(), "textBox")->toPlainText(), "Hi\nthere");
  EXPECT_FALSE(child<QToolButton>(textRows(), "applyText")->isEnabled());
  // With no edit waiting in the box, it follows the design back to the earlier words.
  ASSERT_EQ(state->run("undo"), std::nullopt);
  EXPECT_EQ(child<QPlainTextEdit>(textRows(), "textBox")->toPlainText(), "Hello");
}

// The button goes by the box's raw contents, and "Hello\n" differs from "Hello". What would be
// sent is the trimmed text, which equals the current words, so the click makes no change and adds
// no undo step.
TEST_F(TextSettingsTest, ATrailingLineBreakEnablesApplyButSendsNothing) {
  child<QPlainTextEdit>(textRows(), "textBox")->setPlainText("Hello\n");
  EXPECT_TRUE(child<QToolButton>(textRows(), "applyText")->isEnabled());
  startCounting();
  child<QToolButton>(textRows(), "applyText")->click();
  EXPECT_EQ(commandsSent(), 0);
}

TEST_F(TextSettingsTest, CtrlEnterSubmitsAndEnterBreaksTheLine) {
  child<QPlainTextEdit>(textRows(), "textBox")->setFocus();
  // With everything selected, the first key typed replaces "Hello" instead of adding to it.
  child<QPlainTextEdit>(textRows(), "textBox")->selectAll();
  QTest::keyClicks(child<QPlainTextEdit>(textRows(), "textBox"), "Ab");
  QTest::keyClick(child<QPlainTextEdit>(textRows(), "textBox"), Qt::Key_Return);
  QTest::keyClicks(child<QPlainTextEdit>(textRows(), "textBox"), "c");
  // A plain Enter has gone into the box as a line break by now, and the design still holds the old
  // words. Ctrl+Enter below is what sends them.
  EXPECT_EQ(textOf(current(), "string"), "Hello");
  QTest::keyClick(child<QPlainTextEdit>(textRows(), "textBox"), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(textOf(current(), "string"), "Ab\nc");
}

TEST_F(TextSettingsTest, FieldsLineShowsForAFieldOnly) {
  // The order matters: the line shows, hides for the empty braces, then shows again, so both
  // directions of the change are covered. The first entry spells out std::pair to give the list
  // its element type.
  for (const auto& [words, hasLine] : {std::pair{"No. {serial}", true}, {"Pair {}", false}, {"{name}", true}}) {
    child<QPlainTextEdit>(textRows(), "textBox")->setPlainText(words);
    // Sends the box's contents without going through the button.
    text()->commit();
    EXPECT_EQ(textOf(current(), "string"), words);
    EXPECT_EQ(shown(child<QWidget>(textRows(), "textFieldsLine")), hasLine) << words;
  }
}

TEST_F(TextSettingsTest, SizeIsHeldToHalfAMillimetreAndKeepsAPendingEdit) {
  child<QPlainTextEdit>(textRows(), "textBox")->setPlainText("Not yet");
  // The expected settings still hold "Hello", so the test also proves that a size change doesn't
  // carry the unapplied words along. Those must stay in the box, with the button still on, after
  // the view has been refreshed.
  const Json wanted = expected([](Json& s) { s["size"] = 0.5; });
  startCounting();
  type(child<NumberField>(textRows(), "textSize"), "0.2");
  EXPECT_EQ(commandsSent(), 1);
  EXPECT_EQ(current(), wanted);
  EXPECT_EQ(child<NumberField>(textRows(), "textSize")->box()->text(), "0.5");
  EXPECT_EQ(child<QPlainTextEdit>(textRows(), "textBox")->toPlainText(), "Not yet");
  EXPECT_TRUE(child<QToolButton>(textRows(), "applyText")->isEnabled());
}

TEST_F(TextSettingsTest, ArcRadiusSideAndPositionEachSendOneChange) {
  pick(child<Segmented>(textRows(), "textLine"), 1);  // "Arc" for a 10 mm text: 40 mm
  EXPECT_EQ(unordered(current()["path"]), unordered(newArc(10)));
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->value().toInt(), static_cast<int>(TextLine::arc));
  EXPECT_FALSE(shown(child<QLabel>(textRows(), "straightNote")));
  EXPECT_EQ(child<NumberField>(textRows(), "textRadius")->box()->text(), "40");
  EXPECT_TRUE(shown(child<Segmented>(textRows(), "textSide")));
  EXPECT_FALSE(shown(child<SwitchRow>(textRows(), "textOtherSide")));
  EXPECT_EQ(child<QLabel>(textRows(), "textPositionLabel")->text(), "Position along the arc");
  EXPECT_EQ(child<QSlider>(textRows(), "textPosition")->value(), TextSettings::kPositionSteps / 2);

  // A typed radius is held to 1 at least, so 0 is stored as 1. That bound is lower than the 20 a
  // new arc starts with.
  Json wanted = expected([](Json& s) { s["path"]["radius"] = 1; });
  type(child<NumberField>(textRows(), "textRadius"), "0");
  EXPECT_EQ(current(), wanted);
  EXPECT_EQ(child<NumberField>(textRows(), "textRadius")->box()->text(), "1");

  wanted = expected([](Json& s) { s["path"]["bottom"] = true; });
  pick(child<Segmented>(textRows(), "textSide"), 1);
  EXPECT_EQ(current(), wanted);
  EXPECT_EQ(child<Segmented>(textRows(), "textSide")->value().toBool(), true);

  // Each movement of the knob is one "setText", with no undo bracket.
  startCounting();
  // Each value differs from the one before, starting from the middle at 500, so the slider reports
  // all three. A slider set to the value it already has would report nothing and the count would
  // fall short.
  for (int step : {100, 250, 900}) {
    // The slider counts in thousandths of the way along, so 250 is stored as 0.25.
    wanted = expected([step](Json& s) { s["path"]["position"] = step / 1000.0; });
    child<QSlider>(textRows(), "textPosition")->setValue(step);
    EXPECT_EQ(current(), wanted) << step;
  }
  EXPECT_EQ(commandsSent(), 3);
  ASSERT_EQ(state->run("undo"), std::nullopt);  // one step back is one movement back
  EXPECT_DOUBLE_EQ(current()["path"]["position"].get<double>(), 0.25);
  EXPECT_EQ(child<QSlider>(textRows(), "textPosition")->value(), 250);

  // A straight text has no "path" key at all. Going back to straight must remove the key, not
  // leave an empty or null one.
  wanted = expected([](Json& s) { s.erase("path"); });
  pick(child<Segmented>(textRows(), "textLine"), 0);  // "Straight"
  EXPECT_EQ(current(), wanted);
  EXPECT_TRUE(shown(child<QLabel>(textRows(), "straightNote")));
  EXPECT_FALSE(shown(child<QSlider>(textRows(), "textPosition")));
}

TEST_F(TextSettingsTest, ASmallTextGetsTheSmallestArc) {
  put("Hello", font.name, 3);
  pick(child<Segmented>(textRows(), "textLine"), 1);
  EXPECT_DOUBLE_EQ(current()["path"]["radius"].get<double>(), 20);
}

TEST_F(TextSettingsTest, OnAShapeOffersOtherSideAndThePositionAlongTheShape) {
  loadDesign(Json::array({layerRecord("L1", "Cut")}),
             Json::array({textRecord("t1", "L1", "Ring", font.name, 5), squareShape("s1", "L1", 0, 0, 60, 60)}),
             Json::array({"t1", "s1"}));
  // The command works on the picked pair, the text and the square, so both are picked on loading.
  // Picking the text alone afterwards brings up its own shape section.
  ASSERT_EQ(state->run("putTextOnPath"), std::nullopt);
  ASSERT_EQ(state->run("select", Json{{"id", "t1"}}), std::nullopt);
  ASSERT_NE(text(), nullptr);
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->segmentCount(), 3);
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->label(2), "On a shape");
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->value().toInt(), static_cast<int>(TextLine::shape));
  EXPECT_TRUE(shown(child<SwitchRow>(textRows(), "textOtherSide")));
  EXPECT_FALSE(shown(child<NumberField>(textRows(), "textRadius")));
  EXPECT_EQ(child<QLabel>(textRows(), "textPositionLabel")->text(), "Position along the shape");

  startCounting();
  pick(child<Segmented>(textRows(), "textLine"),
       2);  // already there, and only the arrange section puts a text on a shape
  EXPECT_EQ(commandsSent(), 0);

  Json wanted = expected([](Json& s) { s["path"]["reversed"] = true; });
  QTest::mouseClick(child<Switch>(child<SwitchRow>(textRows(), "textOtherSide"), "switch"), Qt::LeftButton);
  EXPECT_EQ(current(), wanted);
  EXPECT_TRUE(child<Switch>(child<SwitchRow>(textRows(), "textOtherSide"), "switch")->isOn());

  wanted = expected([](Json& s) { s["path"]["position"] = 0.3; });
  child<QSlider>(textRows(), "textPosition")->setValue(300);
  EXPECT_EQ(current(), wanted);

  // The expected path is a fresh arc: radius 20 for size 5, position 0.5, not reversed. The 0.3
  // and the other side chosen on the shape don't carry over.
  pick(child<Segmented>(textRows(), "textLine"), 1);  // to an arc: the third segment goes
  EXPECT_EQ(unordered(current()["path"]), unordered(newArc(5)));
  EXPECT_EQ(child<Segmented>(textRows(), "textLine")->segmentCount(), 2);
}

// The shape card's rows as shown, top to bottom, each by the part it holds.
TEST_F(TextSettingsTest, ItsRowsSitInTheShapeCardRightBelowTheLayerRow) {
  struct Case {
    const char* what;
    std::function<void()> load;
    std::vector<std::string> rows;
  };
  // These placement rows close the card in every case below, so each case lists just the rows from
  // the layer down to the last text setting.
  const std::vector<std::string> placement{"x", "w", "keep", "rotation", "buttons"};
  auto with = [&](std::vector<std::string> rows) {
    rows.insert(rows.end(), placement.begin(), placement.end());
    return rows;
  };
  const std::vector<Case> cases = {
      {"straight", [&] { put("Hello", font.name, 10); },
       with({"layer", "text", "font", "size", "line", "straight note"})},
      {"an arc with a field",
       [&] {
         Json record = textRecord("t1", "L1", "No. {serial}", font.name, 8);
         record["text"]["path"] = newArc(8);
         loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({record}), Json::array({"t1"}));
       },
       with({"layer", "text", "fields", "font", "size", "line", "radius", "side", "position"})},
      {"on a shape",
       [&] {
         loadDesign(Json::array({layerRecord("L1", "Cut")}),
                    Json::array({textRecord("t1", "L1", "Ring", font.name, 5), squareShape("s1", "L1", 0, 0, 60, 60)}),
                    Json::array({"t1", "s1"}));
         ASSERT_EQ(state->run("putTextOnPath"), std::nullopt);
         ASSERT_EQ(state->run("select", Json{{"id", "t1"}}), std::nullopt);
       },
       with({"layer", "text", "font", "size", "line", "other side", "position"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.load();
    auto* section = static_cast<ShapeSection*>(panel->section("shape t1"));
    ASSERT_NE(section, nullptr);
    ASSERT_NE(text(), nullptr);
    // The parts are looked up in every case, shown or not, because unused rows are hidden and not
    // removed. They are looked up anew for each case, since loading a design can replace the
    // section.
    const std::vector<std::pair<std::string, QWidget*>> parts = {
        {"layer", child<GroupRow>(section, "shapeLayerRow")},
        {"text", child<QPlainTextEdit>(textRows(), "textBox")},
        {"fields", child<QWidget>(textRows(), "textFieldsLine")},
        {"font", child<FontList>(textRows(), "textFont")},
        {"size", child<NumberField>(textRows(), "textSize")},
        {"line", child<Segmented>(textRows(), "textLine")},
        {"straight note", child<QLabel>(textRows(), "straightNote")},
        {"radius", child<NumberField>(textRows(), "textRadius")},
        {"side", child<Segmented>(textRows(), "textSide")},
        {"other side", child<SwitchRow>(textRows(), "textOtherSide")},
        {"position", child<QSlider>(textRows(), "textPosition")},
        {"x", section->field(PlacementField::x)},
        {"w", section->field(PlacementField::width)},
        {"keep", child<SwitchRow>(section, "keepProportions")},
        {"rotation", section->field(PlacementField::rotation)},
        {"buttons", child<QToolButton>(section, "duplicate")},
    };
    QLayout* card = child<GroupRow>(section, "shapeLayerRow")->parentWidget()->layout();
    std::vector<std::string> shown;
    for (int i = 0; i < card->count(); ++i) {
      QWidget* row = card->itemAt(i)->widget();
      // isHidden asks about the row's own flag, so the result doesn't depend on the window being
      // on screen. Layout items without a widget, such as spacing, are passed over.
      if (!row || row->isHidden()) continue;
      std::string name = "?";
      for (const auto& [n, w] : parts)
        if (row == w || row->isAncestorOf(w)) {
          name = n;
          break;
        }
      shown.push_back(name);
    }
    EXPECT_EQ(shown, c.rows);
  }
}

TEST_F(TextSettingsTest, AMissingFamilyShowsAsTheHintAndKeepsItsFont) {
  put("Hello", "No Such Family Anywhere", 10);
  FontList* fonts = child<FontList>(textRows(), "textFont");
  EXPECT_EQ(fonts->currentIndex(), -1);
  EXPECT_EQ(fonts->placeholderText(), "No Such Family Anywhere");
  // Every edit sends all of the text's settings, the font name among them. With no entry chosen in
  // the list, that name has to come from the design, or changing the size would lose the font.
  type(child<NumberField>(textRows(), "textSize"), "12");  // another edit keeps the font
  EXPECT_EQ(textOf(current(), "fontName"), "No Such Family Anywhere");
  EXPECT_EQ(fonts->currentIndex(), -1);

  const int at = fonts->findText(QString::fromStdString(font.family));
  ASSERT_GE(at, 0);
  // The list shows families, but the design stores a font name. Choosing an entry must store the
  // name the engine gives for that family.
  const Json wanted = expected([this](Json& s) { s["fontName"] = font.name; });
  startCounting();
  choose(fonts, at);
  EXPECT_EQ(commandsSent(), 1);
  EXPECT_EQ(current(), wanted);
  EXPECT_EQ(fonts->currentIndex(), at);
}

TEST_F(TextSettingsTest, TheFontListHoldsWhatTheEngineLists) {
  const Json families = Engine::shared().call("families");
  // An ASSERT, so that the loop below doesn't read past the end of the engine's families when the
  // counts differ. The entries must also be in the engine's order.
  ASSERT_EQ(child<FontList>(textRows(), "textFont")->count(), static_cast<int>(families.size()));
  for (int i = 0; i < child<FontList>(textRows(), "textFont")->count(); ++i)
    EXPECT_EQ(child<FontList>(textRows(), "textFont")->itemText(i).toStdString(),
              families[static_cast<size_t>(i)].get<std::string>());
}

// The shape card of a picked text, for looking at: written to ORVA_TEST_SHOTS
// when that names a folder.
TEST_F(TextSettingsTest, ShapeCardWithATextPaints) {
  // A field and an arc together bring up the fields line, radius, side and position, so the
  // picture covers more rows than a plain straight text would.
  Json record = textRecord("t1", "L1", "No. {serial}", font.name, 8);
  record["text"]["path"] = newArc(8);
  // Picked afresh, so the choices are drawn where they stand, not sliding there.
  loadDesign(Json::array({layerRecord("L1", "Cut")}), Json::array({record}));
  ASSERT_EQ(state->run("select", Json{{"id", "t1"}}), std::nullopt);
  ASSERT_EQ(child<Segmented>(textRows(), "textLine")->value().toInt(), static_cast<int>(TextLine::arc));
  QWidget* card = panel->section("shape t1");
  ASSERT_NE(card, nullptr);
  QCoreApplication::processEvents();
  const QImage image = card->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.height(), 400);
  if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep) {
    EXPECT_TRUE(image.save(QString(keep) + "/inspector-text-settings.png"));
  }
}
