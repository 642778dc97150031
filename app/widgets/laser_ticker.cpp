/*
 * Runs a timer that follows its owner's show and hide events, seen through an event filter.
 */
#include "laser_ticker.h"

#include <QEvent>
#include <QTimer>

EverySecond::EverySecond(QWidget* owner, std::function<void()> tick) : QObject(owner), timer_(new QTimer(this)) {
  timer_->setInterval(1000);
  QObject::connect(timer_, &QTimer::timeout, this, std::move(tick));
  owner->installEventFilter(this);
  // An owner already on screen sends no further show event.
  if (owner->isVisible()) timer_->start();
}

bool EverySecond::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show) timer_->start();
  if (event->type() == QEvent::Hide) timer_->stop();
  // The owner must still receive its events.
  return false;
}
