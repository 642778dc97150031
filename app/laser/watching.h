#pragma once
// Keeps a camera feed's frame loop running exactly while a live picture is on
// screen: it counts a watcher while shown and lets it go when hidden or
// removed. Every view of a live picture sits inside one.
#include <QPointer>
#include <QWidget>

class CameraFeed;

class Watching : public QWidget {
  Q_OBJECT
 public:
  // The child fills this widget unchanged.
  Watching(CameraFeed& feed, QWidget* child, QWidget* parent = nullptr);
  ~Watching() override;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void let(bool watch);

  QPointer<CameraFeed> feed_;
  bool watching_ = false;
};
