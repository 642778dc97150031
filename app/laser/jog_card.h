#pragma once
// The "Move" card of the laser screens: step and feed choices kept in the
// preferences, an arrow pad, Home and Unlock. It sends nothing itself; its
// owner's callbacks do.

#include <functional>

#include "laser_controls.h"

class IconPad;
class PillButton;
class Prefs;
class Segmented;

class JogCard : public LaserCard {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(double dx, double dy, double feed)> onJog;
    std::function<void()> onHome;
    std::function<void()> onUnlock;
  };
  JogCard(Prefs& prefs, QWidget* centre, Actions actions, QWidget* parent = nullptr);

  void setEnabledCard(bool enabled);
  double step() const;
  double feed() const;
  IconPad* arrow(int i) const { return arrows_[i]; }  // up, down, left, right

 private:
  void rebuild();

  Prefs& prefs_;
  Actions actions_;
  bool enabled_ = true;
  Segmented* steps_;
  Segmented* feeds_;
  IconPad* arrows_[4];
  PillButton* home_;
  PillButton* unlock_;
};
