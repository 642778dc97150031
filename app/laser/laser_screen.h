#pragma once
// The two-column frame of the laser tab's machine and bridge screens, with
// the axis readout and the status dot they share, and the white toolbar
// button of the laser tab's toolbar action.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "tappable.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

class LaserScreen : public QWidget {
  Q_OBJECT
 public:
  LaserScreen(const QString& title, std::vector<QWidget*> cards, QWidget* side, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  QString title() const { return accessibleName(); }
  // The card column's width for an available width.
  static int columnWidth(int available);

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QScrollArea* scroller_;
  QWidget* side_;
};

class AxisReadout : public QWidget {
  Q_OBJECT
 public:
  explicit AxisReadout(const QString& label, QWidget* parent = nullptr);
  void setValue(std::optional<double> value);
  QString valueText() const;

 private:
  QLabel* value_;
};

class StatusDot : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  const QColor& colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
};

// The white stadium button of the toolbar; red text when destructive, 40 %
// opacity and no reaction without an action.
class LaserToolbarButton : public Tappable {
  Q_OBJECT
 public:
  LaserToolbarButton(const QString& label, bool destructive, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  void setDestructive(bool destructive);
  bool destructive() const { return destructive_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString label_;
  bool destructive_;
};

// The font family list of figures that must line up.
QFont monospacedFont(int size, QFont::Weight weight = QFont::Normal);
