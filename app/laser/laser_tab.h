#pragma once
// The laser tab's content, choosing the bridge view, the machine view or the
// connect view from the laser controller, and the toolbar's "Disconnect"
// beside it. The tab also holds the local bridge's quit guard, whichever
// view shows.

#include <QWidget>

class BridgeController;
class BridgeHostGuard;
class LaserToolbarButton;
class QStackedLayout;

class LaserTab : public QWidget {
  Q_OBJECT
 public:
  explicit LaserTab(QWidget* parent = nullptr);
  // The view shown now: a BridgeView, a ConnectView or a MachineView.
  QWidget* current() const { return current_; }

 public slots:
  void refresh();

 private:
  enum class Shown { none, bridge, machine, connect };
  QWidget* current_ = nullptr;
  Shown shown_ = Shown::none;
  BridgeController* shownBridge_ = nullptr;
  BridgeHostGuard* guard_;
};

class LaserToolbarAction : public QWidget {
  Q_OBJECT
 public:
  explicit LaserToolbarAction(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 public slots:
  void refresh();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  LaserToolbarButton* button_;
};
