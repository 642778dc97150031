#pragma once
// The base of every control that acts when tapped. It is a Qt button, so the
// keyboard reaches it too: Tab gives it focus and Space or Enter press it, as
// a click does. A click never takes the focus, so tapping a control leaves a
// field being edited as it was. Subclasses paint themselves.
#include <QAbstractButton>

#include <functional>

class Tappable : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Tappable(QWidget* parent = nullptr);
  // The action a tap runs; without one the control is left out of the Tab order.
  void setOnTap(std::function<void()> onTap);
  bool hasAction() const { return static_cast<bool>(onTap_); }
  // A copy runs: the action may replace itself, or the control, while it runs.
  void tap() {
    if (auto run = onTap_) run();
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override {}
  virtual void actionChanged() { update(); }

 private:
  std::function<void()> onTap_;
};
