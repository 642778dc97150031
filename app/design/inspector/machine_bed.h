#pragma once
// The bed: the laser profile in use, the bed's size and power scale (typed,
// or read from the laser), the lasers and offset sheets, and clearing the
// design. Every change of the bed goes to the engine and into the profile.
#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

class ActionRow;
class AppState;
class Footnote;
class LaserController;
class NumberField;
class QComboBox;
class QLabel;

// What a read of the bed needs of laser control.
struct LaserReadout {
  std::function<bool()> connected;
  std::function<QCoro::Task<std::optional<std::string>>()> read;  // nothing, or a message for the user
  std::function<std::optional<QSizeF>()> bedSize;
  std::function<std::optional<double>()> maxPower;
};
LaserReadout readoutOf(LaserController& laser);

// Sends the bed to the engine and, once the engine has taken it, writes it
// into the current profile (its power scale only when one is given).
void setBedAndProfile(AppState& app, double width, double height, std::optional<double> maxPower);

// Reads the bed size and power scale from the laser and sets them. The
// values belong to the profile the read was started for: when the user has
// picked another profile meanwhile, they go into the first one's record
// only, and the engine keeps the bed of the profile now in use. `afterRead`
// runs as soon as the laser has answered; problems go to `onProblem`.
QCoro::Task<> readBedFromLaser(AppState& app, LaserReadout laser, std::function<void(const QString&)> onProblem,
                               std::function<void()> afterRead = {});

// "Rotary on: Y burns round the object (251.3 mm)", or nothing while the
// profile's rotary is off.
std::optional<std::string> rotaryNote(const Json& profile);

class BedSection : public QWidget {
  Q_OBJECT

 public:
  explicit BedSection(std::function<void(const QString&)> onProblem, QWidget* parent = nullptr);

  // Tests put a laser of their own behind the read.
  void setReadout(LaserReadout readout) { readout_ = std::move(readout); }
  bool reading() const { return reading_; }
  void readFromLaser();
  void confirmClear();

  QString footnote() const;

 public slots:
  void refresh();

 private:
  // An undo or redo that moves the design's bed takes the current profile
  // with it, as the edit it goes back over did; one that goes back over the
  // choice of another laser chooses the laser again instead.
  void followHistory(AppState& app);

  struct Bed {
    double width, height, maxPower;
    bool operator==(const Bed&) const = default;
  };
  struct SeenBed {
    std::string profile;
    Bed bed;
    bool canRedo;
  };
  // A choice of laser that brought another bed with it.
  struct Switch {
    std::string from, to;
    Bed fromBed, toBed;
  };
  std::optional<SeenBed> seen_;
  std::vector<Switch> switches_;  // the newest last
  std::function<void(const QString&)> onProblem_;
  LaserReadout readout_;
  bool reading_ = false;
  QComboBox* profiles_;
  NumberField* width_;
  NumberField* height_;
  NumberField* power_;
  QLabel* rotary_;
  ActionRow* read_;
  Footnote* footnote_;
};
