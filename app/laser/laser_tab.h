#pragma once
// The laser tab's content, choosing the connect view or the machine view
// from the laser controller, and the toolbar's "Disconnect" beside it.

#include <QWidget>

class LaserToolbarButton;
class QStackedLayout;

class LaserTab : public QWidget {
  Q_OBJECT
 public:
  explicit LaserTab(QWidget* parent = nullptr);
  // The view shown now: a ConnectView or a MachineView.
  QWidget* current() const { return current_; }

 public slots:
  void refresh();

 private:
  QWidget* current_ = nullptr;
  bool showingMachine_ = false;
};

class LaserToolbarAction : public QWidget {
  Q_OBJECT
 public:
  explicit LaserToolbarAction(QWidget* parent = nullptr);
  LaserToolbarButton* button() const { return button_; }
  QSize sizeHint() const override;

 public slots:
  void refresh();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  LaserToolbarButton* button_;
};
