/*
 * Sets up a grid of test squares that vary in power and speed, and turns the chosen square into a
 * layer to save as a material. Stored settings are laid over defaults, and the steps, the overall
 * size and the sheet's rows are all worked out from that one object. An edit writes the settings
 * to the preferences and queues a rebuild, which works everything out again. The picked power and
 * speed live only as long as one opening of the sheet, and each rebuild checks them against the
 * current steps.
 */
#include "design/material_test_sheet.h"

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "design/save_material_sheet.h"
#include "design/stepper_row.h"
#include "design/switch_row.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "prefs.h"
#include "section_header.h"
#include "segmented.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr const char* kPref = "materialTest";
constexpr int kMaxSteps = 10;
constexpr double kLabelsAcross = 12, kLabelsUp = 6.5;  // mm the labels take beside and under the grid
constexpr const char* kAfterNote =
    "Pick the square that looks right and save it. Saved materials are in every layer's Materials menu.";

// Steps and size both count through this clamp, so the grid and its stated size agree even for odd
// stored values: 0 counts as 1 and 14 as 10.
int stepCount(const Json& count) { return std::clamp(static_cast<int>(num(count, 1)), 1, kMaxSteps); }

using inspector::text;

// One opening of the sheet: the settings as stored and the square picked.
struct TestSheet {
  Json settings;
  // Empty until the first build of the body, where follow fills both.
  std::optional<double> power, speed;
};

// Keeps a choice while it is still a step, else takes the middle step.
void follow(std::optional<double>& chosen, const std::vector<double>& steps) {
  // Comparing doubles exactly works here, as a choice is itself taken from a list made by the same
  // rounding. The list must not be empty, which holds because stepCount is at least 1. Five steps
  // give the third as the middle, and four steps also give the third.
  if (chosen && std::find(steps.begin(), steps.end(), *chosen) != steps.end()) return;
  chosen = steps[steps.size() / 2];
}
}  // namespace

Json materialTestSettings(const Prefs& prefs) {
  Json test{{"mode", "fill"},     {"powerMin", 20.0}, {"powerMax", 100.0},  {"powerSteps", 5},     {"speedMin", 1000.0},
            {"speedMax", 5000.0}, {"speedSteps", 5},  {"cellSize", 8.0},    {"gap", 2.0},          {"interval", 0.1},
            {"passes", 1},        {"labels", true},   {"labelPower", 20.0}, {"labelSpeed", 1500.0}};
  const Json stored = prefs.get(kPref);
  // A stored value that isn't an object is ignored as a whole. Otherwise each stored entry
  // replaces its default without a check of its type or range.
  if (stored.is_object())
    for (auto it = stored.begin(); it != stored.end(); ++it) test[it.key()] = it.value();
  return test;
}

std::vector<double> materialTestSteps(const Json& count, const Json& first, const Json& last) {
  const int n = stepCount(count);
  const double a = num(first), b = num(last);
  // A single step would divide by zero below. It returns the first value as it is, without
  // rounding.
  if (n == 1) return {a};
  std::vector<double> out;
  // Five steps from 20 to 100 give 20, 40, 60, 80, 100; four give 20, 47, 73, 100. A first value
  // above the last makes the list run downwards, and a narrow range can repeat a value after
  // rounding.
  for (int i = 0; i < n; ++i) out.push_back(std::round(a + i * (b - a) / (n - 1)));
  return out;
}

std::pair<double, double> materialTestSize(const Json& s) {
  // Speeds run across and powers run up, so the speed count sets the width. With the defaults, 5
  // squares of 8 mm and 4 gaps of 2 mm make 48 mm each way; the labels bring that to 60 by 54.5
  // mm.
  const int columns = stepCount(member(s, "speedSteps")), rows = stepCount(member(s, "powerSteps"));
  const double cell = numberOf(s, "cellSize"), gap = numberOf(s, "gap");
  const bool labels = member(s, "labels") == true;
  return {columns * cell + (columns - 1) * gap + (labels ? kLabelsAcross : 0),
          rows * cell + (rows - 1) * gap + (labels ? kLabelsUp : 0)};
}

Json materialTestLayer(const Json& s, double power, double speed) {
  Json layer{{"id", AppState::newId()},   {"name", "Test"}, {"colorHex", "#000000"},
             {"mode", member(s, "mode")}, {"speed", speed}, {"power", power}};
  // The settings are const here, and reading a missing key from a const object with [] is not
  // allowed, so passes and interval are copied only when present.
  if (s.contains("passes")) layer["passes"] = s["passes"];
  layer["visible"] = true;
  layer["output"] = true;
  if (s.contains("interval")) layer["interval"] = s["interval"];
  // These entries are the same for each saved square, whatever the settings hold.
  for (auto& [key, value] : std::vector<std::pair<const char*, Json>>{{"overscan", 2.5},
                                                                      {"bidirectional", true},
                                                                      {"hatchAngle", 0},
                                                                      {"dither", "jarvis"},
                                                                      {"invert", false},
                                                                      {"minPower", 0},
                                                                      {"crossHatch", false},
                                                                      {"orvaOffset", 0},
                                                                      {"tabCount", 0},
                                                                      {"tabWidth", 1},
                                                                      {"airAssist", false},
                                                                      {"zStep", 0}})
    layer[key] = value;
  return layer;
}

void showMaterialTestSheet(QWidget* owner, std::function<void(const Json&)> onSend) {
  AppState& app = AppScope::read(owner);
  // Shared, because the body function and the row handlers outlive this call. Whatever must
  // survive a rebuild belongs in here, as the widgets are thrown away each time.
  auto test = std::make_shared<TestSheet>();
  test->settings = materialTestSettings(app.prefs());
  // The owner may be destroyed while the sheet is open; this pointer then turns null and the save
  // handler does nothing.
  QPointer<QWidget> caller(owner);

  SheetOptions options;
  options.cancel = "Done";
  options.width = 560;
  ModalSheet* sheet = showSheet(
      owner,
      [&app, test, onSend, caller](ModalSheet& sheet) -> QWidget* {
        Json& s = test->settings;
        const std::vector<double> powers =
            materialTestSteps(member(s, "powerSteps"), member(s, "powerMin"), member(s, "powerMax"));
        const std::vector<double> speeds =
            materialTestSteps(member(s, "speedSteps"), member(s, "speedMin"), member(s, "speedMax"));
        // Must come before the pickers and the save row, which read both choices without checking
        // that they are set. If 60 % was picked and the rows go from 5 to 4 between 20 and 100, 60
        // is no longer a step and the choice becomes 73.
        follow(test->power, powers);
        follow(test->speed, speeds);
        // Every edit is stored at once; the sheet then shows the new steps and size.
        auto set = [&app, test, &sheet](const std::string& key, Json value) {
          test->settings[key] = std::move(value);
          app.prefs().set(kPref, test->settings);
          sheet.rebuildSoon();
        };
        auto numberRow = [&s, set](const std::string& key, const QString& label, const QString& unit, double minimum) {
          auto* field = new NumberField(label, numberOf(s, key.c_str()), unit, minimum, [set, key](double v) {
            // A power above 100 is stored as 100, and the rebuild then shows that value in the
            // field. The other fields have no upper limit here.
            if ((key == "powerMin" || key == "powerMax") && v > 100) set(key, 100);
            else set(key, v);
          });
          field->setObjectName(text(key));
          return field;
        };
        // The label shows the number of steps really made, while the stepper itself starts from
        // the stored number. A stored 14 therefore reads "Rows: 10".
        auto stepper = [&s, set](const std::string& key, const QString& label, int made) {
          const int stored = static_cast<int>(num(member(s, key.c_str()), 1));
          auto* row =
              new StepperRow(label + QString::number(made), stored, 1, kMaxSteps, [set, key](int v) { set(key, v); });
          row->setObjectName(text(key));
          return row;
        };

        auto* body = new QWidget;
        body->setObjectName("materialTest");
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(0);
        auto* mode = new Segmented(text(textOf(s, "mode")),
                                   {{QString("fill"), "Engrave (fill)"}, {QString("line"), "Cut or score (line)"}},
                                   [set](const QVariant& v) { set("mode", v.toString().toStdString()); });
        mode->setObjectName("mode");
        column->addWidget(mode);

        column->addWidget(new SectionHeader("Power, bottom to top"));
        auto* power = new GroupCard;
        power->addRow(numberRow("powerMin", "From", "%", 0));
        power->addRow(numberRow("powerMax", "To", "%", 0));
        power->addRow(stepper("powerSteps", "Rows: ", static_cast<int>(powers.size())));
        column->addWidget(power);

        column->addWidget(new SectionHeader("Speed, left to right"));
        auto* speed = new GroupCard;
        speed->addRow(numberRow("speedMin", "From", "mm/min", 1));
        speed->addRow(numberRow("speedMax", "To", "mm/min", 1));
        speed->addRow(stepper("speedSteps", "Columns: ", static_cast<int>(speeds.size())));
        column->addWidget(speed);

        column->addWidget(new SectionHeader("Squares"));
        auto* squares = new GroupCard;
        squares->addRow(numberRow("cellSize", "Square", "mm", 2));
        squares->addRow(numberRow("gap", "Gap", "mm", 0));
        // Changing the mode rebuilds the body, which makes this row come and go. Its value stays
        // in the settings in line mode and is still sent and saved with them.
        if (textOf(s, "mode") == "fill") squares->addRow(numberRow("interval", "Line interval", "mm", 0.02));
        const int passes = static_cast<int>(num(member(s, "passes"), 1));
        auto* passRow = new StepperRow("Passes: " + QString::number(passes), passes, 1, kMaxSteps,
                                       [set](int v) { set("passes", v); });
        passRow->setObjectName("passes");
        squares->addRow(passRow);
        auto* labels =
            new SwitchRow("Label rows and columns", member(s, "labels") == true, [set](bool on) { set("labels", on); });
        labels->setObjectName("labels");
        squares->addRow(labels);
        column->addWidget(squares);

        const auto [w, h] = materialTestSize(s);
        auto* size = new Footnote(text("The whole test is " + fmt(w) + " \u00D7 " + fmt(h) +
                                       " mm and burns at the laser's position, from its bottom-left corner: move the "
                                       "laser to a corner of the scrap, frame, then start."));
        size->setObjectName("testSize");
        column->addWidget(size);

        auto* send = new GroupCard;
        auto* sendRow = new ActionRow(inspector::icon(inspector::Icon::bolt, 20, OrvaColour::accent),
                                      "Preview and send the test", [test, onSend, &sheet] {
                                        // The receiver gets its own copy, taken before the sheet
                                        // is dismissed. With an empty onSend the tap just closes
                                        // the sheet.
                                        const Json copy = test->settings;
                                        sheet.dismiss();
                                        if (onSend) onSend(copy);
                                      });
        sendRow->setObjectName("sendTest");
        send->addRow(sendRow);
        column->addWidget(send);

        column->addWidget(new SectionHeader("After the burn"));
        auto* after = new GroupCard;
        // The choice is taken by reference to the optional inside the shared state, so a pick
        // outlasts this drop-down and is found again by the next build.
        auto picker = [&sheet](const char* name, const std::vector<double>& steps, const char* unit,
                               std::optional<double>& chosen) {
          auto* box = inspector::dropDown();
          box->setObjectName(name);
          for (double v : steps) box->addItem(text(withUnit(fmt(v), unit)), v);
          // follow has made sure that the choice is one of the steps, so it is found. When
          // rounding has repeated a value, the first of the equal entries is shown.
          box->setCurrentIndex(box->findData(*chosen));
          // activated fires for a user's pick and not for setCurrentIndex, so filling the box
          // doesn't start another rebuild.
          QObject::connect(box, &QComboBox::activated, box, [box, &chosen, &sheet](int i) {
            chosen = box->itemData(i).toDouble();
            sheet.rebuildSoon();
          });
          return box;
        };
        after->addRow(new GroupRow("Power", {}, picker("chosenPower", powers, "%", test->power)));
        after->addRow(new GroupRow("Speed", {}, picker("chosenSpeed", speeds, "mm/min", test->speed)));
        // The layer is made at the tap from the settings and choices of that moment. This sheet
        // isn't dismissed, so more squares can be saved from the same test.
        auto* save = new ActionRow(inspector::icon(inspector::Icon::book, 20, OrvaColour::accent),
                                   QStringLiteral("Save as a material\u2026"), [test, caller] {
                                     if (!caller) return;
                                     const Json layer = materialTestLayer(test->settings, *test->power, *test->speed);
                                     const QString use = textOf(test->settings, "mode") == "line" ? "Cut" : "Engrave";
                                     showSaveMaterialSheet(caller, layer, use);
                                   });
        save->setObjectName("saveTestMaterial");
        after->addRow(save);
        column->addWidget(after);
        column->addWidget(new Footnote(kAfterNote));
        return body;
      },
      "Material test", options);
  sheet->setObjectName("materialTestSheet");
}
