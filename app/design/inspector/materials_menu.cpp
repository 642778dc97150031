/*
 * Offers ready-made settings for one layer in a button's drop-down menu. entries() works out the
 * content as a flat list in display order, with title(), summary() and applied() supplying the
 * texts and the layer patches, and touches no widget. refresh() feeds it the current layer, the
 * maker library, the profile and the presets, then turns each entry into a menu action. The
 * actions carry copies of the data they need, so a choice acts on the layer as it was at the last
 * refresh() and goes to the engine as a command or on to the save sheet.
 */
#include "design/inspector/materials_menu.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <map>

#include "app_scope.h"
#include "app_state.h"
#include "design/save_material_sheet.h"
#include "fmt.h"
#include "group_row.h"
#include "maker_library.h"
#include "panel_style.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr const char* kNoChart = "Set your laser's model under Bed \u2192 Lasers to get the maker's settings";
const std::string kDot = " \u00B7 ";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A setting's passes: cut to a whole number, 1 when it has none.
long long passesOf(const Json& setting) {
  // Cuts toward zero: 2.7 gives 2 and 0.6 gives 0, which applied() raises to 1.
  const Json& p = member(setting, "passes");
  return p.is_number() ? static_cast<long long>(std::trunc(p.get<double>())) : 1;
}

// Changes ASCII letters only and leaves the other bytes of UTF-8 text alone, so the sort order
// doesn't hang on the locale.
std::string lowerText(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::string MaterialsMenu::title(const Json& setting) {
  std::string t = textOf(setting, "material");
  const Json& thickness = member(setting, "thickness");
  // Without a numeric thickness the material's name stands alone.
  if (thickness.is_number()) t += " " + withUnit(fmt(thickness.get<double>()), "mm");
  return t;
}

std::string MaterialsMenu::summary(const Json& setting) {
  std::string s =
      withUnit(fmt(numberOf(setting, "power")), "%") + kDot + withUnit(fmt(numberOf(setting, "speed")), "mm/min");
  const long long passes = passesOf(setting);
  // A single pass goes unsaid for engraving only. With no "passes" in the setting, an engrave
  // entry shows none, while a cut shows "1 pass".
  if (!(textOf(setting, "operation") == "engrave" && passes <= 1))
    s += kDot + (passes == 1 ? std::string("1 pass") : std::to_string(passes) + " passes");
  const Json& interval = member(setting, "interval");
  if (interval.is_number()) s += kDot + withUnit(fmt(interval.get<double>()), "mm") + " lines";
  return s;
}

// Builds a patch of the fields to change, not a whole layer. Engraving moves a "line" layer to
// "fill" but keeps any other mode, and takes over the line interval if there is one. Any other
// operation sets "line" and leaves the interval out. A setting silent on air assist leaves the
// layer's own choice standing.
Json MaterialsMenu::applied(const Json& layer, const Json& setting) {
  Json patch = Json::object();
  if (textOf(setting, "operation") == "engrave") {
    if (textOf(layer, "mode") == "line") patch["mode"] = "fill";
    const Json& interval = member(setting, "interval");
    if (interval.is_number()) patch["interval"] = interval;
  } else {
    patch["mode"] = "line";
  }
  patch["power"] = member(setting, "power");
  patch["speed"] = member(setting, "speed");
  patch["passes"] = std::max(1LL, passesOf(setting));
  const Json& air = member(setting, "airAssist");
  if (!air.is_null()) patch["airAssist"] = air;
  return patch;
}

// The limit belongs to cutting: a line layer at 80 is proposed as "Cut", one at 79 as "Score".
// Power plays no part for the other modes.
QString MaterialsMenu::proposedUse(const Json& layer) {
  if (textOf(layer, "mode") != "line") return "Engrave";
  return numberOf(layer, "power") >= 80 ? "Cut" : "Score";
}

std::vector<MaterialsMenu::Entry> MaterialsMenu::entries(const Json& layer, const Json& library, const Json& profile,
                                                         const Json& presets) {
  std::vector<Entry> out;
  // With no chart for the profile, a single hint takes the place of the maker's settings; presets
  // and saving follow either way.
  if (const Json* chart = makers::chartOf(library, profile)) {
    out.push_back({Entry::chartHeading,
                   qs(textOf(*chart, "brand") + " " + fmt(numberOf(*chart, "module")) + " W settings"),
                   {},
                   {}});
    // Puts the uses that suit the layer's present mode first. This list is also the filter: a
    // setting with an operation not named here doesn't appear.
    const std::vector<std::string> order = textOf(layer, "mode") == "line"
                                               ? std::vector<std::string>{"cut", "score", "engrave"}
                                               : std::vector<std::string>{"engrave", "score", "cut"};
    for (const auto& op : order) {
      std::vector<const Json*> group;
      for (const auto& s : listOr(*chart, "settings"))
        if (textOf(s, "operation") == op) group.push_back(&s);
      if (group.empty()) continue;
      std::string heading = op;
      // Works because the names above start with a lower-case ASCII letter: "cut" becomes "Cut".
      heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
      out.push_back({Entry::groupHeading, qs(heading), {}, {}});
      for (const Json* s : group) {
        std::string detail = summary(*s);
        if (member(*s, "check") == true) detail += " \u00B7 test first";
        out.push_back({Entry::setting, qs(title(*s)), qs(detail), applied(layer, *s)});
      }
    }
  } else {
    out.push_back({Entry::hint, kNoChart, {}, {}});
  }
  out.push_back({Entry::divider, {}, {}, {}});

  // Materials by their lower-cased text, each material's presets by use, both
  // by character codes; two spellings of one material stay two groups.
  std::vector<const Json*> sorted;
  if (presets.is_array())
    for (const auto& p : presets) sorted.push_back(&p);
  // The exact spelling has to be compared before the purpose, because the loop below starts a
  // heading whenever the material changes. "Birch", "birch", "Birch" sorts to both "Birch"
  // presets, then "birch": two headings. By purpose alone the spellings could alternate and repeat
  // their headings.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
    const std::string la = lowerText(textOf(*a, "material")), lb = lowerText(textOf(*b, "material"));
    if (la != lb) return la < lb;
    if (textOf(*a, "material") != textOf(*b, "material")) return textOf(*a, "material") < textOf(*b, "material");
    return textOf(*a, "purpose") < textOf(*b, "purpose");
  });
  std::string group;
  // Needed for presets with an empty material: it equals the initial group, so without this flag
  // they would get no heading.
  bool first = true;
  for (const Json* p : sorted) {
    const std::string material = textOf(*p, "material");
    if (first || material != group) out.push_back({Entry::groupHeading, qs(material), {}, {}});
    first = false;
    group = material;
    const std::string purpose = textOf(*p, "purpose");
    // A preset without a purpose goes by its material. The whole preset is the payload, as the
    // engine applies it.
    out.push_back({Entry::preset, qs(purpose.empty() ? material : purpose), {}, *p});
  }
  if (!sorted.empty()) out.push_back({Entry::divider, {}, {}, {}});
  out.push_back({Entry::save, QStringLiteral("Save these settings\u2026"), {}, {}});
  return out;
}

MaterialsMenu::MaterialsMenu(std::string layerId, QWidget* parent)
    : QToolButton(parent), layerId_(std::move(layerId)), menu_(new QMenu(this)) {
  setObjectName("materialsMenu");
  menu_->setObjectName("materialEntries");
  setText("Materials");
  setToolTip("Materials");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIcon(inspector::icon(inspector::Icon::book, 16, OrvaColour::accent));
  setFont(orvaFont(15, QFont::DemiBold));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QString("QToolButton { color: %1; border: none; }"
                        "QToolButton::menu-indicator { image: none; width: 0; }")
                    .arg(OrvaColour::accent.name()));
  // The button has no action of its own; pressing it opens the menu at once.
  setPopupMode(QToolButton::InstantPopup);
  setMenu(menu_);
  AppScope::of(this);
  refresh();
}

void MaterialsMenu::refresh() {
  AppState& app = AppScope::read(this);
  const Json* layer = nullptr;
  for (const auto& l : listOr(*app.view(), "layers"))
    if (textOf(l, "id") == layerId_) layer = &l;
  if (!layer) return;  // the layer is going; its editor goes with it
  // Copied because the save handler uses the layer long after this call has returned.
  const Json current = *layer;
  const Json& library = makers::library(app.engine());
  // The actions made below belong to the menu, so this deletes them along with their widgets and
  // repeated refreshes don't pile up. It comes after the layer check: a vanished layer leaves the
  // old entries in place.
  menu_->clear();
  for (const Entry& e : entries(current, library, app.profile(), app.presets())) {
    switch (e.kind) {
      case Entry::divider:
        menu_->addSeparator();
        break;
      case Entry::hint:
      case Entry::chartHeading:
      case Entry::groupHeading: {
        // Drawn by the entry itself: the menu's style would show a heading
        // like any entry, only dimmed.
        auto* a = new QWidgetAction(menu_);
        a->setText(asActionText(e.text));
        a->setEnabled(false);
        auto* label = e.kind == Entry::groupHeading ? inspector::greyLabel(e.text, 12) : new QLabel(e.text);
        if (e.kind == Entry::chartHeading) label->setFont(orvaFont(14, QFont::DemiBold));
        if (e.kind == Entry::hint) {
          label->setFont(orvaFont(14));
          inspector::setTextColour(label, OrvaColour::secondaryText);
        }
        // Only the hint is a full sentence that may need a second line.
        label->setWordWrap(e.kind == Entry::hint);
        label->setContentsMargins(16, e.kind == Entry::groupHeading ? 8 : 6, 16, 2);
        a->setDefaultWidget(label);
        menu_->addAction(a);
        break;
      }
      case Entry::setting: {
        // Two lines: a plain action shows one, so the entry is a row of its own.
        auto* action = new QWidgetAction(menu_);
        action->setText(asActionText(e.text));
        // A tap on the row triggers the action, so the work stays in the one handler connected
        // below.
        auto* row = new GroupRow(e.text, e.detail, nullptr, [action] { action->trigger(); });
        row->titleLabel()->setFont(orvaFont(14));
        // The summary is one line: the menu widens rather than leave
        // "test first" alone on a second.
        row->subtitleLabel()->setWordWrap(false);
        row->setMinimumWidth(300);
        action->setDefaultWidget(row);
        // The entry list is gone once the loop ends, so the handler needs its own copy.
        const Json patch = e.payload;
        connect(action, &QAction::triggered, this, [this, patch] {
          // The row takes the click itself, so the menu has to be closed by hand.
          menu_->close();
          (void)AppScope::read(this).run("updateLayer", Json{{"id", layerId_}, {"patch", patch}});
        });
        menu_->addAction(action);
        break;
      }
      case Entry::preset: {
        const Json preset = e.payload;
        menu_->addAction(asActionText(e.text), this, [this, preset] {
          (void)AppScope::read(this).run("applyPreset", Json{{"preset", preset}, {"layer", layerId_}});
        });
        break;
      }
      case Entry::save: {
        // Worked out from the same copy of the layer that the sheet receives, so the proposed use
        // fits the settings being saved.
        const QString use = proposedUse(current);
        menu_->addAction(inspector::icon(inspector::Icon::save, 16, OrvaColour::accent), e.text, this,
                         [this, current, use] { showSaveMaterialSheet(this, current, use); });
        break;
      }
    }
  }
}
