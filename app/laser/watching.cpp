#include "laser/watching.h"

#include <QVBoxLayout>

#include "laser/camera_feed.h"

Watching::Watching(CameraFeed& feed, QWidget* child, QWidget* parent) : QWidget(parent), feed_(&feed) {
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(child);
}

Watching::~Watching() { let(false); }

void Watching::showEvent(QShowEvent*) { let(true); }

void Watching::hideEvent(QHideEvent*) { let(false); }

void Watching::let(bool watch) {
  // Show and hide events come in pairs only roughly (a window shown twice,
  // a widget hidden before it was ever shown): the count moves only on a change.
  if (watch == watching_ || !feed_) return;
  watching_ = watch;
  if (watch) feed_->watch();
  else feed_->unwatch();
}
