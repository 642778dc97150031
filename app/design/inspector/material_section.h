#pragma once
// "Material": with a lined-up bridge camera, the material's thickness and
// the camera's height, the empty bed's picture, finding the material on the
// bed and fitting or centring the selection on it. Everything it shows comes
// from the camera underlay, the preferences, the design view and the bridge's
// status; it is built again whenever any of them changes what it shows.
#include <QPointer>
#include <QWidget>

#include "laser/bridge_controller.h"

class Footnote;
class GroupCard;
class QVBoxLayout;

class MaterialSection : public QWidget {
  Q_OBJECT

 public:
  explicit MaterialSection(BridgeController& bridge, QWidget* parent = nullptr);
  BridgeController* bridge() const { return bridge_; }
  QString footnote() const;

 public slots:
  void refresh();

 private:
  void build();
  std::string shownState() const;

  QPointer<BridgeController> bridge_;
  QVBoxLayout* column_;
  GroupCard* card_ = nullptr;
  Footnote* footnote_;
  std::string shown_;
};
