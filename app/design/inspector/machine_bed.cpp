#include "design/inspector/machine_bed.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>
#include <utility>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/lasers_sheet.h"
#include "design/number_field.h"
#include "design/number_pair.h"
#include "design/scan_offset_sheet.h"
#include "fmt.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "laser/laser_controller.h"
#include "laser/laser_scope.h"
#include "message_box.h"
#include "panel_style.h"
#include "section_header.h"
#include "tappable.h"
#include "theme.h"

namespace {
constexpr const char* kNoTravel = "The laser didn't report its travel ($130/$131).";
constexpr const char* kConnectedNote =
    "Reads the bed size and power scale from the laser. Power scale is the number the laser treats as 100\u00A0% "
    "\u2014 1000 on most GRBL lasers, 255 on some.";
// Enough choices of laser to undo over in one session.
constexpr size_t kRememberedSwitches = 100;
constexpr const char* kOfflineNote = "Connect on the Laser tab to read the size from the machine.";

std::string idOf(const Json& profile) { return profile.value("id", std::string()); }

// "Clear design…": a plain red text row.
class TextRow : public Tappable {
 public:
  TextRow(const QString& text, const QColor& ink, std::function<void()> onTap) {
    setMinimumHeight(44);
    setOnTap(std::move(onTap));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto* label = new QLabel(text);
    label->setFont(orvaFont(17));
    inspector::setTextColour(label, ink);
    row->addWidget(label);
  }
};
}  // namespace

LaserReadout readoutOf(LaserController& laser) {
  return {[&laser] { return laser.isConnected(); }, [&laser] { return laser.readSettings(); },
          [&laser] { return laser.bedSize(); }, [&laser] { return laser.maxPower(); }};
}

std::optional<std::string> rotaryNote(const Json& profile) {
  const Json& rotary = inspector::member(profile, "rotary");
  if (!rotary.is_object() || inspector::member(rotary, "enabled") != true) return std::nullopt;
  const double diameter = inspector::numberOf(rotary, "objectDiameter", 80);
  const double circumference = std::round(diameter * std::numbers::pi * 10) / 10;
  return "Rotary on: Y burns round the object (" + withUnit(fmt(circumference), "mm") + ")";
}

void setBedAndProfile(AppState& app, double width, double height, std::optional<double> maxPower) {
  const Json power = maxPower ? Json(*maxPower) : Json(nullptr);
  // A bed the engine refuses never reaches the profile, so the profile can't
  // hold a size that the next choice of it would be refused again.
  if (app.run("setBed", Json{{"width", width}, {"height", height}, {"maxPower", power}})) return;
  app.updateProfile([&](Json& p) {
    p["bedWidth"] = width;
    p["bedHeight"] = height;
    if (maxPower) p["maxPower"] = *maxPower;
  });
}

QCoro::Task<> readBedFromLaser(AppState& app, LaserReadout laser, std::function<void(const QString&)> onProblem,
                               std::function<void()> afterRead) {
  const std::string startedFor = idOf(app.profile());
  std::optional<std::string> message;
  try {
    message = co_await laser.read();
  } catch (const std::exception& e) {
    message = e.what();  // never out of the coroutine
  }
  if (afterRead) afterRead();
  const std::optional<QSizeF> bed = laser.bedSize();
  const std::optional<double> power = laser.maxPower();
  try {
    if (message) {
      if (onProblem) onProblem(QString::fromStdString(*message));
    } else if (!bed) {
      if (onProblem) onProblem(kNoTravel);
    } else if (idOf(app.profile()) == startedFor) {
      setBedAndProfile(app, bed->width(), bed->height(), power);
    } else {
      (void)app.updateProfile(startedFor, [&](Json& p) {
        p["bedWidth"] = bed->width();
        p["bedHeight"] = bed->height();
        if (power) p["maxPower"] = *power;
      });
    }
  } catch (const std::exception& e) {
    qWarning("Setting the bed read from the laser failed: %s", e.what());
  }
}

BedSection::BedSection(std::function<void(const QString&)> onProblem, QWidget* parent)
    : QWidget(parent),
      onProblem_(std::move(onProblem)),
      profiles_(inspector::dropDown()),
      rotary_(new QLabel),
      footnote_(new Footnote({})) {
  setObjectName("bedSection");
  AppScope::of(this);  // refresh() follows the state
  readout_ = readoutOf(LaserScope::laser(this));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Bed"));
  auto* card = new GroupCard;
  column->addWidget(card);

  profiles_->setObjectName("laserProfile");
  connect(profiles_, &QComboBox::activated, this, [this](int i) {
    const std::string id = profiles_->itemData(i).toString().toStdString();
    AppScope::read(this).useProfile(id);
  });
  card->addRow(new GroupRow("Laser", {}, profiles_));

  auto* lasers = new ActionRow(inspector::icon(inspector::Icon::sliders, 20, OrvaColour::accent),
                               QStringLiteral("Lasers and rotary\u2026"), [this] { showLasersSheet(this); });
  lasers->setObjectName("lasersRow");
  card->addRow(lasers);

  width_ = new NumberField("Width", 0, "mm", 10.0, [this](double w) {
    AppState& app = AppScope::read(this);
    setBedAndProfile(app, w, inspector::numberOf((*app.view())["bed"], "height"), std::nullopt);
    refresh();  // a refused bed changes nothing, and the field shows so
  });
  height_ = new NumberField("Height", 0, "mm", 10.0, [this](double h) {
    AppState& app = AppScope::read(this);
    setBedAndProfile(app, inspector::numberOf((*app.view())["bed"], "width"), h, std::nullopt);
    refresh();
  });
  width_->setObjectName("bedWidth");
  height_->setObjectName("bedHeight");
  card->addRow(new NumberPair(width_, height_));

  power_ = new NumberField("Power scale (100\u00A0%)", 0, "", 1.0, [this](double s) {
    AppState& app = AppScope::read(this);
    const Json& bed = (*app.view())["bed"];
    setBedAndProfile(app, inspector::numberOf(bed, "width"), inspector::numberOf(bed, "height"), s);
    refresh();
  });
  power_->setObjectName("maxPower");
  card->addRow(power_);

  rotary_->setObjectName("rotaryNote");
  rotary_->setFont(orvaFont(13));
  rotary_->setContentsMargins(16, 8, 16, 8);
  rotary_->setWordWrap(true);
  inspector::setTextColour(rotary_, OrvaColour::accent);
  card->addRow(rotary_);

  read_ =
      new ActionRow(inspector::icon(inspector::Icon::arrowDownCircle, 20, OrvaColour::accent), "Read from laser", {});
  read_->setObjectName("readFromLaser");
  card->addRow(read_);
  auto* offsets =
      new ActionRow(inspector::icon(inspector::Icon::leftRight, 20, OrvaColour::accent),
                    QStringLiteral("Two-way engraving offset\u2026"), [this] { showScanOffsetSheet(this); });
  offsets->setObjectName("scanOffsetRow");
  card->addRow(offsets);
  auto* clear = new TextRow(QStringLiteral("Clear design\u2026"), OrvaColour::destructive, [this] { confirmClear(); });
  clear->setObjectName("clearDesign");
  card->addRow(clear);
  column->addWidget(footnote_);

  connect(&LaserScope::laser(this), &LaserController::changed, this, &BedSection::refresh);
  refresh();
}

QString BedSection::footnote() const { return footnote_->text(); }

void BedSection::refresh() {
  AppState& app = AppScope::read(this);
  followHistory(app);
  const Json& bed = inspector::member(*app.view(), "bed");
  width_->setValue(inspector::numberOf(bed, "width"));
  height_->setValue(inspector::numberOf(bed, "height"));
  power_->setValue(inspector::numberOf(bed, "maxPower"));

  // The items change only with the profiles, so an open list stays put.
  const Json& list = app.profiles();
  bool same = profiles_->count() == static_cast<int>(list.size());
  for (int i = 0; same && i < profiles_->count(); ++i)
    same = profiles_->itemData(i).toString().toStdString() == idOf(list[static_cast<size_t>(i)]) &&
           profiles_->itemText(i).toStdString() == list[static_cast<size_t>(i)].value("name", std::string());
  const QSignalBlocker quiet(profiles_);
  if (!same) {
    profiles_->clear();
    for (const auto& p : list)
      profiles_->addItem(QString::fromStdString(p.value("name", std::string())), QString::fromStdString(idOf(p)));
  }
  profiles_->setCurrentIndex(profiles_->findData(QString::fromStdString(idOf(app.profile()))));

  const auto note = rotaryNote(app.profile());
  rotary_->setText(note ? QString::fromStdString(*note) : QString());
  rotary_->setVisible(note.has_value());

  const bool connected = readout_.connected && readout_.connected();
  if (connected && !reading_) read_->setOnTap([this] { readFromLaser(); });
  else read_->setOnTap({});
  footnote_->setText(connected ? kConnectedNote : kOfflineNote);
}

void BedSection::followHistory(AppState& app) {
  const Json& view = *app.view();
  const Json& bed = inspector::member(view, "bed");
  const SeenBed now{
      idOf(app.profile()),
      {inspector::numberOf(bed, "width"), inspector::numberOf(bed, "height"), inspector::numberOf(bed, "maxPower")},
      inspector::member(view, "canRedo") == true};
  const std::optional<SeenBed> before = std::exchange(seen_, now);
  if (!before) return;
  if (before->profile != now.profile) {
    // Another laser chosen (by hand, by its bridge, or because the one in
    // use was removed) brought its bed: a step back over that bed is a step
    // back to the laser, not that bed written into the laser chosen.
    if (before->bed != now.bed) {
      switches_.push_back({before->profile, now.profile, before->bed, now.bed});
      if (switches_.size() > kRememberedSwitches) switches_.erase(switches_.begin());
    }
    return;
  }
  // An undo fills the redo list and a redo leaves it or empties it; any new
  // edit finds it empty. A bed edit of this section or of the laser editor
  // writes the profile itself.
  if (!now.canRedo && !before->canRedo) return;
  for (auto it = switches_.rbegin(); it != switches_.rend(); ++it) {
    const bool back = it->to == now.profile && it->toBed == before->bed && it->fromBed == now.bed;
    const bool forth = it->from == now.profile && it->fromBed == before->bed && it->toBed == now.bed;
    if (!back && !forth) continue;
    // The laser whose bed the design has again is chosen once this view has
    // been taken (the choice sends its bed, unchanged now, to the engine).
    // One that is gone, or whose bed has been edited since, is left alone,
    // and so is the laser in use: neither takes a bed that isn't its own.
    const std::string other = back ? it->from : it->to;
    const Bed shown = now.bed;
    QMetaObject::invokeMethod(
        this,
        [this, other, shown] {
          AppState& state = AppScope::read(this);
          for (const auto& p : state.profiles())
            if (idOf(p) == other && inspector::numberOf(p, "bedWidth") == shown.width &&
                inspector::numberOf(p, "bedHeight") == shown.height &&
                inspector::numberOf(p, "maxPower") == shown.maxPower)
              return state.useProfile(other);
        },
        Qt::QueuedConnection);
    return;
  }
  // The bed and its laser stay together through the history: each part that
  // moved follows when the profile held what the bed held before.
  const Json& p = app.profile();
  const bool size = (now.bed.width != before->bed.width || now.bed.height != before->bed.height) &&
                    inspector::numberOf(p, "bedWidth") == before->bed.width &&
                    inspector::numberOf(p, "bedHeight") == before->bed.height;
  const bool power =
      now.bed.maxPower != before->bed.maxPower && inspector::numberOf(p, "maxPower") == before->bed.maxPower;
  if (!size && !power) return;
  app.updateProfile([&](Json& q) {
    if (size) {
      q["bedWidth"] = now.bed.width;
      q["bedHeight"] = now.bed.height;
    }
    if (power) q["maxPower"] = now.bed.maxPower;
  });
}

void BedSection::readFromLaser() {
  if (reading_) return;
  reading_ = true;
  refresh();
  QPointer<BedSection> self(this);
  (void)readBedFromLaser(AppScope::read(this), readout_, onProblem_, [self] {
    if (!self) return;
    self->reading_ = false;
    self->refresh();
  });
}

void BedSection::confirmClear() {
  AppState& app = AppScope::read(this);
  QMessageBox* box = messageBox(this, "Remove every shape?", "Undo brings them back.");
  box->setObjectName("clearDialog");
  box->addButton("Cancel", QMessageBox::RejectRole);
  QPushButton* clear = box->addButton("Clear", QMessageBox::DestructiveRole);
  clear->setStyleSheet(QString("color: %1;").arg(OrvaColour::destructive.name()));
  connect(box, &QMessageBox::buttonClicked, &app, [&app, clear](QAbstractButton* b) {
    if (b == clear) (void)app.run("clear");
  });
  box->open();
}
