#pragma once
// A camera feed's picture over the whole window on black, with "Done"; Esc
// closes it too. It watches the feed itself, so frames keep coming while it is
// open even when the card beneath goes.
#include "window_overlay.h"

class CameraFeed;
class CameraPicture;
class PillButton;

class CameraFullScreen : public WindowOverlay {
  Q_OBJECT
 public:
  CameraFullScreen(CameraFeed& feed, QWidget* window);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  QWidget* page_;
  CameraPicture* picture_;
  PillButton* done_;
};
