// The Materials menu of a layer and the Save material sheet, against the real
// engine: the chart's entries, the saved materials, what a choice sends, and
// a materials file that can't be written.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>

#include "child.h"
#include "design/inspector/materials_menu.h"
#include "design/modal_sheet.h"
#include "design/save_material_sheet.h"
#include "design_fixture.h"
#include "fmt.h"

namespace {

using Kind = MaterialsMenu::Entry::Kind;
// The separator the expected summaries are joined with. It must match the one MaterialsMenu puts
// between its parts, spaces included, because the tests compare whole strings.
const std::string kDot = " \u00B7 ";
// Expected numbers go through fmt and withUnit instead of being written out, so these tests check
// which values appear and in what order. How a number is rounded or spaced from its unit is not
// pinned here.
std::string u(double v, const char* unit) { return withUnit(fmt(v), unit); }

// A chart setting with the fields the tests share: 100 percent power at 300 mm/min on one
// material. What a test passes in extra wins over these defaults, so {"power", 30} gives a setting
// at 30, and {"material", "Slate"} renames it.
Json setting(const std::string& op, Json extra = Json::object()) {
  Json s{{"material", "Birch ply"}, {"operation", op}, {"power", 100}, {"speed", 300}};
  // Assigning by key both adds new fields and replaces defaults, which inserting would not do for
  // a key that is already there.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

// The title gains a thickness just when the setting has one. The summary ends with the passes, or
// with the line distance for an engraving that has an interval.
TEST(MaterialsMenuTexts, TitlesAndSummaries) {
  EXPECT_EQ(MaterialsMenu::title(setting("cut", {{"thickness", 3}})), "Birch ply " + u(3, "mm"));
  EXPECT_EQ(MaterialsMenu::title(setting("cut")), "Birch ply");
  // The passes are cut down to a whole number, so 2.7 reads "2 passes", and a setting without
  // passes counts as "1 pass" in the singular. The two engrave rows show the switch: with an
  // interval of 0.1 the last part is the line distance, without one it is the passes again.
  const std::vector<std::pair<Json, std::string>> cases = {
      {setting("cut", {{"passes", 2}}), u(100, "%") + kDot + u(300, "mm/min") + kDot + "2 passes"},
      {setting("cut"), u(100, "%") + kDot + u(300, "mm/min") + kDot + "1 pass"},
      {setting("cut", {{"passes", 2.7}}), u(100, "%") + kDot + u(300, "mm/min") + kDot + "2 passes"},
      {setting("engrave", {{"power", 30}, {"speed", 3000}, {"interval", 0.1}}),
       u(30, "%") + kDot + u(3000, "mm/min") + kDot + u(0.1, "mm") + " lines"},
      {setting("engrave", {{"passes", 3}}), u(100, "%") + kDot + u(300, "mm/min") + kDot + "3 passes"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(MaterialsMenu::summary(s), text) << s.dump();
}

TEST(MaterialsMenuTexts, WhatASettingPutsOnTheLayer) {
  // The three modes a layer can start from here. The patch depends on both the layer and the
  // setting: engraving turns a line layer into a fill layer but leaves an image layer's mode
  // alone, which is why the second case expects no "mode" at all.
  const Json line{{"mode", "line"}}, image{{"mode", "image"}}, fill{{"mode", "fill"}};
  struct Case {
    Json layer, setting, patch;
  };
  // An interval travels with an engraving but is dropped for a cut, while air assist is copied
  // when the setting has it. Passes end up as whole numbers of at least one: missing, 0 and -2 all
  // give 1, and 2.7 gives 2.
  const std::vector<Case> cases = {
      {line,
       setting("engrave", {{"interval", 0.1}}),
       {{"mode", "fill"}, {"interval", 0.1}, {"power", 100}, {"speed", 300}, {"passes", 1}}},
      {image, setting("engrave"), {{"power", 100}, {"speed", 300}, {"passes", 1}}},
      {fill,
       setting("cut", {{"interval", 0.1}, {"airAssist", true}}),
       {{"mode", "line"}, {"power", 100}, {"speed", 300}, {"passes", 1}, {"airAssist", true}}},
      {line, setting("score", {{"passes", 0}}), {{"mode", "line"}, {"power", 100}, {"speed", 300}, {"passes", 1}}},
      {line, setting("cut", {{"passes", -2}}), {{"mode", "line"}, {"power", 100}, {"speed", 300}, {"passes", 1}}},
      {line, setting("cut", {{"passes", 2.7}}), {{"mode", "line"}, {"power", 100}, {"speed", 300}, {"passes", 2}}},
  };
  for (const auto& c : cases) {
    const Json patch = MaterialsMenu::applied(c.layer, c.setting);
    EXPECT_EQ(patch, c.patch) << c.setting.dump();
    // Json compares numbers by value, so 2 and 2.0 would pass the comparison above. This check
    // makes sure the layer is sent a real integer.
    EXPECT_TRUE(patch["passes"].is_number_integer());
  }
  // The use proposed for a line layer turns from "Score" to "Cut" at a power of 80, with 80 itself
  // counting as a cut. A fill layer is an engraving whatever its power, as the last case shows at
  // 100.
  EXPECT_EQ(MaterialsMenu::proposedUse({{"mode", "line"}, {"power", 80}}), "Cut");
  EXPECT_EQ(MaterialsMenu::proposedUse({{"mode", "line"}, {"power", 79.5}}), "Score");
  EXPECT_EQ(MaterialsMenu::proposedUse({{"mode", "fill"}, {"power", 100}}), "Engrave");
}

// One machine with one chart. The chart gives the module as 9.995 while the machine lists 10, so a
// match must tolerate a small difference. The settings mix their operations on purpose: the menu
// has to group them, and the one with the operation "mark" must not turn up in any expected list.
Json library() {
  Json chart{{"brand", "Acme"},
             {"model", "One"},
             {"module", 9.995},
             {"settings",
              {setting("engrave", {{"material", "Slate"}}), setting("cut", {{"check", true}}),
               setting("mark", {{"material", "Never"}}), setting("engrave", {{"material", "Cork"}})}}};
  return Json{{"machines", {Json{{"brand", "Acme"}, {"model", "One"}, {"modules", {10}}}}}, {"charts", {chart}}};
}

// Flattens the entries to pairs of kind and text so that a whole menu can be compared at once. A
// detail follows the text after a bar, and an entry without one has no bar, so a heading compares
// as its bare words.
std::vector<std::pair<Kind, std::string>> shown(const std::vector<MaterialsMenu::Entry>& entries) {
  std::vector<std::pair<Kind, std::string>> out;
  for (const auto& e : entries)
    out.emplace_back(e.kind, (e.text + (e.detail.isEmpty() ? "" : " | " + e.detail)).toStdString());
  return out;
}

TEST(MaterialsMenuEntries, ChartGroupsFollowTheLayerAndPresetsGoByMaterial) {
  // The machineID is the brand and the model joined by a space. That is how the profile finds its
  // chart in library().
  const Json profile{{"machineID", "Acme One"}, {"moduleWatts", 10}};
  // The ending "test first" comes from the setting's "check" flag, which the cut in library()
  // carries and the two engravings do not.
  const std::string cut = "Birch ply | " + MaterialsMenu::summary(setting("cut")) + " \u00B7 test first";
  const std::string slate = "Slate | " + MaterialsMenu::summary(setting("engrave"));
  const std::string cork = "Cork | " + MaterialsMenu::summary(setting("engrave"));
  // A line layer gets its cuts first and the engravings after them. Within a group the chart's own
  // order stays, so Slate comes before Cork although the alphabet would swap them.
  auto lineEntries = shown(MaterialsMenu::entries({{"mode", "line"}}, library(), profile, Json::array()));
  EXPECT_EQ(lineEntries, (std::vector<std::pair<Kind, std::string>>{{Kind::chartHeading, "Acme 9.995 W settings"},
                                                                    {Kind::groupHeading, "Cut"},
                                                                    {Kind::setting, cut},
                                                                    {Kind::groupHeading, "Engrave"},
                                                                    {Kind::setting, slate},
                                                                    {Kind::setting, cork},
                                                                    {Kind::divider, ""},
                                                                    {Kind::save, "Save these settings\u2026"}}));

  // The id is the material and the purpose run together, which keeps the ids apart as long as no
  // two presets in the list share both.
  auto preset = [](const std::string& material, const std::string& purpose) {
    return Json{{"id", material + purpose},
                {"material", material},
                {"purpose", purpose},
                {"settings", Json::object()},
                {"notes", ""}};
  };
  // Materials sort without regard to case, so "birch" stands between "Acrylic" and "Oak", yet
  // "Oak" and "oak" remain two groups. Purposes inside a group do heed case: "Engrave" comes
  // before "cut" because capitals sort first. A preset with no purpose is listed under its
  // material's name.
  const Json presets = {preset("Oak", "cut"),     preset("birch", ""),      preset("Acrylic", "Score"),
                        preset("Oak", "Engrave"), preset("Acrylic", "Cut"), preset("oak", "x")};
  // The same chart seen from a fill layer: the engravings now lead and the cut follows. The saved
  // materials come after a divider, and the entry for saving closes the menu.
  auto fillEntries = shown(MaterialsMenu::entries({{"mode", "fill"}}, library(), profile, presets));
  EXPECT_EQ(fillEntries, (std::vector<std::pair<Kind, std::string>>{{Kind::chartHeading, "Acme 9.995 W settings"},
                                                                    {Kind::groupHeading, "Engrave"},
                                                                    {Kind::setting, slate},
                                                                    {Kind::setting, cork},
                                                                    {Kind::groupHeading, "Cut"},
                                                                    {Kind::setting, cut},
                                                                    {Kind::divider, ""},
                                                                    {Kind::groupHeading, "Acrylic"},
                                                                    {Kind::preset, "Cut"},
                                                                    {Kind::preset, "Score"},
                                                                    {Kind::groupHeading, "birch"},
                                                                    {Kind::preset, "birch"},
                                                                    {Kind::groupHeading, "Oak"},
                                                                    {Kind::preset, "Engrave"},
                                                                    {Kind::preset, "cut"},
                                                                    {Kind::groupHeading, "oak"},
                                                                    {Kind::preset, "x"},
                                                                    {Kind::divider, ""},
                                                                    {Kind::save, "Save these settings\u2026"}}));

  // Four profiles that find no chart: an empty one, one without its module's power, one with an
  // unknown model, and one whose 10.02 W is too far off, although 10 W did match the chart's
  // 9.995.
  for (const Json& p :
       {Json::object(), Json{{"machineID", "Acme One"}}, Json{{"machineID", "Acme Two"}, {"moduleWatts", 10}},
        Json{{"machineID", "Acme One"}, {"moduleWatts", 10.02}}}) {
    auto entries = MaterialsMenu::entries({{"mode", "line"}}, library(), p, Json::array());
    // Without a chart or presets three entries are left, the hint first. The size is asserted
    // before the indexing below, so a shorter list fails here instead of being read past its end.
    ASSERT_EQ(entries.size(), 3u) << p.dump();
    EXPECT_EQ(entries[0].kind, Kind::hint);
    EXPECT_EQ(entries[0].text, "Set your laser's model under Bed \u2192 Lasers to get the maker's settings");
  }
}

TEST(SaveMaterialPreset, TrimsMaterialAndUseAndKeepsNotesAndSettings) {
  // The settings hold an id and a field called "extra" to show that the preset takes them over
  // whole, without picking out known keys.
  const Json settings{{"id", "L1"}, {"mode", "line"}, {"speed", 300}, {"extra", true}};
  auto preset = materialPreset("  3 mm birch \t", " Cut ", "  two\nlines ", settings);
  ASSERT_TRUE(preset);
  std::vector<std::string> keys;
  for (auto it = preset->begin(); it != preset->end(); ++it) keys.push_back(it.key());
  // The keys are read in the order the object yields them, so this also fixes the order in which a
  // preset's fields are put in.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "material", "purpose", "settings", "notes"}));
  EXPECT_EQ((*preset)["material"], "3 mm birch");
  EXPECT_EQ((*preset)["purpose"], "Cut");
  EXPECT_EQ((*preset)["notes"], "  two\nlines ");
  EXPECT_EQ((*preset)["settings"], settings);
  // A second call gives a different id, so two presets can be told apart even when their texts
  // agree. The lines below set the limits: a blank use is stored as an empty string, but a blank
  // material yields no preset at all.
  EXPECT_NE((*materialPreset("a", "", "", settings))["id"], (*preset)["id"]);
  EXPECT_EQ((*materialPreset("a", "  ", "", settings))["purpose"], "");
  EXPECT_FALSE(materialPreset("  \n ", "Cut", "notes", settings));
}

TEST(SaveMaterialRows, ModeSpeedPowerPassesAndTheOptionalOnes) {
  using Rows = std::vector<std::pair<QString, QString>>;
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  // An interval on a line layer is left out although the settings have one, since the row belongs
  // to fill layers. The offset does get a row here because it is not zero.
  EXPECT_EQ(
      materialSettingRows(
          {{"mode", "line"}, {"speed", 300}, {"power", 80}, {"passes", 3}, {"interval", 0.1}, {"orvaOffset", 0.1}}),
      (Rows{{"Mode", "Line"},
            {"Speed", q(u(300, "mm/min"))},
            {"Power", q(u(80, "%"))},
            {"Passes", "3"},
            {"Orva offset", q(u(0.1, "mm"))}}));
  // The reverse case: the fill layer shows its line interval, and an offset of 0 gets no row.
  EXPECT_EQ(
      materialSettingRows(
          {{"mode", "fill"}, {"speed", 3000}, {"power", 30}, {"passes", 1}, {"interval", 0.08}, {"orvaOffset", 0}}),
      (Rows{{"Mode", "Fill"},
            {"Speed", q(u(3000, "mm/min"))},
            {"Power", q(u(30, "%"))},
            {"Passes", "1"},
            {"Line interval", q(u(0.08, "mm"))}}));
}

// Runs the menu and the sheet against the real engine. The widgets under test are children of
// host, which sits in the shown scope window, so they have a laid-out window around them and Qt
// frees them together with it.
class Materials : public DesignFixture {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    host = new QWidget(scope.get());
    scope->layout()->addWidget(host);
    scope->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scope.get()));
    layerId = (*state->view())["layers"][0]["id"].get<std::string>();
  }
  // Looks the layer up in the current view at every call, so an expectation after a command sees
  // what the engine holds by then.
  const Json& layer() const { return (*state->view())["layers"][0]; }
  // Null when no sheet is open, which the tests use as their sign that it has closed. A closed
  // sheet may still await deletion, so call settle() before relying on this.
  ModalSheet* sheet() { return scope->findChild<ModalSheet*>("saveMaterialSheet"); }
  // Finds an entry by its exact text among the menu's present actions, or returns null. The menu
  // is rebuilt when its contents change, so look an action up again after a change instead of
  // keeping the pointer.
  QAction* action(MaterialsMenu* menu, const QString& text) {
    for (QAction* a : child<QMenu>(menu, "materialEntries")->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  static void settle() {
    // Objects given to deleteLater() are not removed by processEvents() when no event loop is
    // running, so their deletion is sent explicitly. The second call then handles what is left,
    // such as layout and repainting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  // Types the name and confirms. A sheet has to be open beforehand, but it need not be closed
  // afterwards: when the file can't be written it stays, so the caller checks sheet().
  void saveAs(const QString& material) {
    sheet()->findChild<QLineEdit*>("materialName")->setText(material);
    sheet()->confirm();
    QCoreApplication::processEvents();
    settle();
  }
  QWidget* host = nullptr;
  std::string layerId;
};

TEST_F(Materials, TheMenuPutsAChartSettingOnTheLayerAndAppliesASavedMaterial) {
  // Gives the laser a machine and a module that the engine's charts know. Otherwise the menu would
  // begin with the hint and there would be no setting to choose.
  state->updateProfile([](Json& p) {
    p["machineID"] = "Ortur Laser Master 3";
    p["moduleWatts"] = 10;
  });
  (void)state->run("updateLayer", Json{{"id", layerId}, {"patch", {{"mode", "line"}}}});
  auto* menu = new MaterialsMenu(layerId, host);
  EXPECT_EQ(menu->text(), "Materials");
  EXPECT_EQ(menu->toolTip(), "Materials");
  QAction* first = nullptr;
  // Chart settings are enabled widget actions. Saved materials and the save entry are plain
  // actions, so the cast passes over them, and the enabled test passes over widget actions that
  // can't be chosen.
  for (QAction* a : child<QMenu>(menu, "materialEntries")->actions())
    if (a->isEnabled() && qobject_cast<QWidgetAction*>(a)) {
      first = a;
      break;
    }
  ASSERT_NE(first, nullptr) << "the Ortur chart has settings";
  // The menu has not been popped up, so it gets its size here before the picture is taken.
  child<QMenu>(menu, "materialEntries")->adjustSize();
  shot(child<QMenu>(menu, "materialEntries"), "materials-menu");
  first->trigger();
  settle();
  EXPECT_EQ(layer()["mode"], "line") << "the first group of a line layer is its cuts";

  // Fill mode, speed 2500 and power 35 make the preset easy to tell from the line setting applied
  // just before, so the final checks can't pass on leftovers.
  Json preset{{"id", "P1"},
              {"material", "Oak"},
              {"purpose", "Slow engrave"},
              {"settings", {{"mode", "fill"}, {"speed", 2500}, {"power", 35}, {"passes", 1}, {"interval", 0.1}}},
              {"notes", ""}};
  state->saveMaterial(preset);
  settle();
  // The menu made before the save already lists the new material, under its purpose. No second
  // menu is created.
  QAction* oak = action(menu, "Slow engrave");
  ASSERT_NE(oak, nullptr);
  oak->trigger();
  settle();
  EXPECT_EQ(layer()["speed"], 2500);
  EXPECT_EQ(layer()["power"], 35);
}

// Menus read a lone "&" as the mark of a shortcut; a saved name keeps its own.
TEST_F(Materials, SavedNamesWithAnAmpersandShowAsTypedAndMarkNoShortcut) {
  // Each preset gets a power of its own, 61, 62 or 63, so the layer's power tells afterwards which
  // entry was applied.
  auto preset = [](const std::string& id, const std::string& material, const std::string& purpose, double power) {
    return Json{{"id", id},
                {"material", material},
                {"purpose", purpose},
                {"settings", {{"mode", "line"}, {"speed", 300}, {"power", power}, {"passes", 1}}},
                {"notes", ""}};
  };
  state->saveMaterial(preset("P1", "R&D ply", "Cut & score", 61));
  state->saveMaterial(preset("P2", "B&Q", "", 62));
  state->saveMaterial(preset("P3", "Oak", "&&", 63));
  auto* menu = new MaterialsMenu(layerId, host);
  QStringList shown;
  for (QAction* a : child<QMenu>(menu, "materialEntries")->actions()) {
    if (a->isSeparator() || qobject_cast<QWidgetAction*>(a)) continue;
    // iconText() is the text with its shortcut marks taken out, which comes to what the user
    // reads. An ampersand that is meant literally is doubled in text() and single again here.
    shown << a->iconText();
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
  }
  // The order follows the materials, not these labels. The second preset has no purpose and shows
  // its material instead, and the ampersands of the third are its purpose, listed under Oak.
  EXPECT_EQ(shown, (QStringList{"B&Q", "&&", "Cut & score", "Save these settings\u2026"}));
  QStringList headings;
  for (QLabel* l : child<QMenu>(menu, "materialEntries")->findChildren<QLabel*>()) headings << l->text();
  for (const char* material : {"R&D ply", "B&Q"}) EXPECT_TRUE(headings.contains(material)) << material;

  QAction* cut = nullptr;
  // The search goes by iconText() because text() holds the doubled ampersand and would not equal
  // the name as typed.
  for (QAction* a : child<QMenu>(menu, "materialEntries")->actions())
    if (a->iconText() == "Cut & score") cut = a;
  ASSERT_NE(cut, nullptr);
  cut->trigger();  // the menu is built anew under it
  settle();
  EXPECT_EQ(layer()["power"], 61) << "the entry still applies its material";
}

TEST_F(Materials, SavingStoresTheLayerAsAPresetAndABlankNameNothing) {
  auto* menu = new MaterialsMenu(layerId, host);
  QAction* save = action(menu, "Save these settings\u2026");
  ASSERT_NE(save, nullptr);
  save->trigger();
  ASSERT_NE(sheet(), nullptr);
  // The use is filled in from the layer's mode and power before the user types anything.
  EXPECT_EQ(sheet()->findChild<QLineEdit*>("materialUse")->text(), MaterialsMenu::proposedUse(layer()));
  shot(sheet(), "save-material-sheet");
  // A name of spaces closes the sheet like a successful save but stores nothing.
  saveAs("   ");
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_TRUE(state->presets().empty());

  // The entry is looked up anew because the menu may have been rebuilt since the first sheet was
  // opened.
  action(menu, "Save these settings\u2026")->trigger();
  sheet()->findChild<QPlainTextEdit*>("materialNotes")->setPlainText(" slow \n");
  saveAs("  Birch ply ");
  EXPECT_EQ(sheet(), nullptr);
  ASSERT_EQ(state->presets().size(), 1u);
  EXPECT_EQ(state->presets()[0]["material"], "Birch ply");
  EXPECT_EQ(state->presets()[0]["notes"], " slow \n");
  // The preset holds the layer's complete record, and the next line checks that the file on disk
  // agrees with the list in memory.
  EXPECT_EQ(state->presets()[0]["settings"], layer());
  EXPECT_EQ(Json::parse(readText(folder / "materials.json"))["presets"], state->presets());
  EXPECT_NE(action(menu, "Birch ply"), nullptr) << "the menu lists it at once";
}

TEST_F(Materials, TheNotesBoxGrowsWithItsLinesUpToFourAndOnlyThenScrolls) {
  showSaveMaterialSheet(host, layer(), "Cut");
  auto* notes = sheet()->findChild<QPlainTextEdit*>("materialNotes");
  ASSERT_NE(notes, nullptr);
  settle();
  QScrollBar* bar = notes->verticalScrollBar();
  QStringList lines;
  std::vector<int> heights;
  // Writes one to six lines and notes the height for each, so heights[n - 1] belongs to n lines.
  // Four is the limit: up to there nothing scrolls, and from the fifth line on the scroll range
  // must be above zero.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    lines << QString("line %1").arg(n);
    notes->setPlainText(lines.join('\n'));
    settle();
    heights.push_back(notes->height());
    EXPECT_EQ(bar->maximum() > 0, n > 4) << "what does not show is reached by scrolling";
    // The box shows or hides its bar on the next turn of the event loop.
    EXPECT_TRUE(waitFor([&] { return bar->isVisible() == (n > 4); }));
  }
  for (int n = 1; n < 4; ++n) EXPECT_GT(heights[n], heights[n - 1]) << "a new line makes it taller";
  EXPECT_EQ(heights[4], heights[3]);
  EXPECT_EQ(heights[5], heights[3]);

  // A line too long for the box wraps and counts as the two lines it shows.
  QString words;
  // Measured in the box's own font, words are added until the text is at least one and a half
  // times as wide as the view. With a view of 200 pixels it ends just past 300, which wraps to two
  // lines but not to three.
  const QFontMetrics metrics(notes->font());
  while (metrics.horizontalAdvance(words) < notes->viewport()->width() * 3 / 2) words += "oak ";
  notes->setPlainText(words);
  settle();
  EXPECT_EQ(notes->height(), heights[1]);
  EXPECT_EQ(bar->maximum(), 0);
  EXPECT_TRUE(waitFor([&] { return !bar->isVisible(); }));
  notes->clear();
  settle();
  EXPECT_EQ(notes->height(), heights[0]) << "an empty box is one line tall";
}

TEST_F(Materials, AFileThatCantBeWrittenKeepsTheSheetOpenAndSaysWhy) {
  // A folder where the file should be: no write can replace it, whoever runs the test.
  std::filesystem::create_directory(folder / "materials.json");
  // Something inside the folder keeps it from being empty, so it can't be replaced by a rename or
  // removed by a plain delete.
  std::filesystem::create_directory(folder / "materials.json" / "inside");
  showSaveMaterialSheet(host, layer(), "Cut");
  saveAs("Oak");
  ASSERT_NE(sheet(), nullptr) << "the sheet stays, with what was typed";
  EXPECT_EQ(sheet()->findChild<QLineEdit*>("materialName")->text(), "Oak");
  auto* problem = sheet()->findChild<QLabel*>("saveMaterialProblem");
  // isVisibleTo() asks whether the message itself is hidden within the sheet, so the answer does
  // not depend on the window being on screen.
  EXPECT_TRUE(problem->isVisibleTo(sheet()));
  EXPECT_TRUE(problem->text().contains("materials.json")) << problem->text().toStdString();
  EXPECT_TRUE(state->presets().empty()) << "nothing is offered as saved";
  shot(sheet(), "save-material-unwritable");

  // With the obstacle gone the same sheet is confirmed again without retyping. It must then store
  // the preset and close, so a failed attempt leaves nothing behind that blocks the next.
  std::filesystem::remove_all(folder / "materials.json");
  sheet()->confirm();
  QCoreApplication::processEvents();
  settle();
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(state->presets().size(), 1u);
}

}  // namespace
