#pragma once
// The laser tab's one-second ticker, for times that move on screen.

#include <functional>

#include <QObject>
#include <QWidget>

class QTimer;

// Calls `tick` once a second while the owner is shown.
class EverySecond : public QObject {
  Q_OBJECT
 public:
  EverySecond(QWidget* owner, std::function<void()> tick);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* timer_;
};
