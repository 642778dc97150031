#pragma once
// The bridge screen's camera card: the live picture with a Hide switch, the
// full-screen view, and the way into the camera line-up; or, without a usable
// camera, why not and how to add one.
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "laser_controls.h"

class CameraFeed;
class CameraPicture;
class Prefs;

class BridgeCameraCard : public LaserCard {
  Q_OBJECT
 public:
  // `lineUp` opens the camera line-up for the bridge the feed belongs to.
  BridgeCameraCard(CameraFeed& feed, Prefs& prefs, std::function<void()> lineUp, QWidget* parent = nullptr);

  // The bridge's own camera texts as sentences: a capital first, a full stop last.
  static QString sentence(const QString& text);

  // What the card shows now, for those who check it: its texts as made,
  // a control by its label, the live picture (none while it is not shown).
  QStringList texts() const;
  QWidget* control(const QString& label) const;
  CameraPicture* picture() const;
  void openFullScreen();

 public slots:
  void refresh();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void build();
  QString shape() const;

  QPointer<CameraFeed> feed_;
  Prefs& prefs_;
  std::function<void()> lineUp_;
  QString built_;
  bool asked_ = false;
};
