#pragma once
// The layer's power: "Power" with the value at the right and a slider from 0
// to 100 under it. A whole gesture (a drag, a tap, a key press) is bracketed
// by `began` and `ended`, so its live changes make one undo step.
#include <QSlider>
#include <QWidget>

#include <functional>

class QLabel;

class PowerSlider : public QSlider {
  Q_OBJECT

 public:
  explicit PowerSlider(QWidget* parent = nullptr);
  // The owner's value: moves the knob without reporting a change.
  void display(double power);
  bool inGesture() const { return gesture_; }

 signals:
  void began();
  void moved(int value);  // the user's value, once per change
  void ended();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  int valueAt(int x) const;
  void moveTo(int value);
  void begin();
  void end();

  bool gesture_ = false;
};

class PowerRow : public QWidget {
  Q_OBJECT

 public:
  PowerRow(double power, std::function<void()> onBegin, std::function<void(int)> onLive, std::function<void()> onEnd,
           QWidget* parent = nullptr);
  void setPower(double power);
  PowerSlider* slider() const { return slider_; }

 private:
  PowerSlider* slider_;
  QLabel* value_;
};
