#pragma once
// The Lasers sheet: every laser profile with its bed, adding one (a copy of
// the current one) and removing one (a right-click, after a question). A tap
// on a profile opens its editor in a second sheet over this one.
#include <QWidget>

#include <string>

#include "json.h"

class AppState;
class GroupCard;
class QMessageBox;

// "400 × 300 mm · rotary · Shop": the bed, the rotary when on, the bridge.
std::string profileSubtitle(const Json& profile);

// The copy that "Add a laser" appends: the current profile with a new id,
// named after the count, without a bridge.
Json addedProfile(const AppState& app);

class LasersList : public QWidget {
  Q_OBJECT

 public:
  // Sheets stand over the window, outside the screens' scope: the state comes in.
  explicit LasersList(AppState& app, QWidget* parent = nullptr);
  // The question a right-click on a profile asks; null with a single profile.
  QMessageBox* askRemove(const std::string& id);

 public slots:
  void refresh();

 private:
  AppState& app_;
  GroupCard* card_ = nullptr;
};

// Opens the sheet over `owner`'s window and returns at once.
void showLasersSheet(QWidget* owner);
