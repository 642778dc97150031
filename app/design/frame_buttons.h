#pragma once
// The floating bar's framing row: "Frame outline", "Frame box" and a chip
// with the framing power that opens the menu of framing powers and speeds.
#include <QWidget>

class PillButton;
class QPushButton;

class FrameButtons : public QWidget {
  Q_OBJECT

 public:
  explicit FrameButtons(QWidget* parent = nullptr);

  bool framing() const { return framing_; }
  // The chip's text: "Laser off" at 0, else the power and " %".
  static QString powerText(double power);
  // Compact: the two buttons show their dashed marks without their labels
  // (kept as their names and tooltips), for a canvas too narrow for the row.
  void setCompact(bool compact);
  bool compact() const { return compact_; }

 public slots:
  void refresh();

 private:
  void frame(bool outline);
  void showMenu();

  PillButton* outline_;
  PillButton* box_;
  QPushButton* chip_;
  bool framing_ = false;
  bool compact_ = false;
};
