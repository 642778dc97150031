#pragma once
// The home view: a white toolbar across the top and both tabs below it, the
// design tab and the laser tab, each kept built while the other is shown.
#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "tappable.h"

class QStackedWidget;
class DesignController;
class DesignScreen;
class SymbolIcon;
class ToolbarButton;

class Shell : public QWidget {
  Q_OBJECT

 public:
  explicit Shell(QWidget* parent);

  DesignController& controller() { return *controller_; }
  QWidget* tabSegment(int i) const { return tabs_[i]; }
  // True once the callbacks registered for after the first frame have run.
  bool firstFrameDone() const { return firstFrameDone_; }

 public slots:
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The toolbar's parts, left to right.
  void addLeading();
  void addTabSwitch();
  void addTrailing();
  // The developer switches that run after the first frame.
  void planAfterFirstFrame();
  void layoutToolbar();
  void afterFirstFrame();
  void openMenu(ToolbarButton* under, bool add);

  DesignController* controller_;
  QWidget* toolbar_;
  QWidget* leading_;
  QWidget* tabSwitch_;
  QWidget* trailingDesign_;
  QWidget* trailingLaser_;
  QWidget* tabs_[2];
  QWidget* multiGap_;
  ToolbarButton* select_;
  ToolbarButton* draw_;
  ToolbarButton* multi_;
  ToolbarButton* add_;
  ToolbarButton* undo_;
  ToolbarButton* redo_;
  ToolbarButton* more_;
  QStackedWidget* body_;
  DesignScreen* design_;
  QWidget* laser_;
  // Run once, in order, after the shell's first frame.
  std::vector<std::function<void()>> afterFirstFrame_;
  bool firstFramePainted_ = false;
  bool firstFrameDone_ = false;
};

// A toolbar button: a 52 x 44 box with a corner radius of 22, light grey when
// "on", holding a symbol or an icon of 22 points. Without an action it is
// drawn light grey and does nothing.
class ToolbarButton : public Tappable {
  Q_OBJECT

 public:
  explicit ToolbarButton(const QString& tooltip, QWidget* parent = nullptr);
  void setSymbol(int kind);  // a SymbolKind
  void setIcon(const QIcon& icon, int size = 22);
  void setOn(bool on);
  bool isOn() const { return on_; }
  void setAction(std::function<void()> action);
  void press();
  QSize sizeHint() const override { return {52, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<int> symbol_;
  QIcon icon_;
  int iconSize_ = 22;
  bool on_ = false;
};
