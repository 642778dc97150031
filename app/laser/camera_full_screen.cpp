/*
 * Paints the window black itself and lays a page over it that holds the picture and the "Done"
 * button, so only the page fades in while the black is there at once. The constructor builds all
 * three widgets before it calls place(), which uses every one of them. Each resize runs place()
 * again, and both the button and Esc end in dismiss().
 */
#include "laser/camera_full_screen.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>

#include "laser/camera_picture.h"
#include "laser/watching.h"
#include "pill_button.h"

namespace {
constexpr int kMargin = 16;
constexpr int kFadeMs = 200;
}  // namespace

CameraFullScreen::CameraFullScreen(CameraFeed& feed, QWidget* window) : WindowOverlay(window) {
  setFocusPolicy(Qt::StrongFocus);
  auto* content = new QWidget;
  picture_ = new CameraPicture(feed, 10, content);
  picture_->setObjectName("picture");
  done_ = new PillButton(
      "Done", [this] { dismiss(); }, PillButton::Options{QIcon(), nullptr, true, false}, content);
  done_->setObjectName("doneButton");
  page_ = new Watching(feed, content, this);
  page_->setGeometry(rect());

  // Faded in over the screen beneath; the effect goes once it is opaque, so
  // the frames that follow are drawn directly.
  auto* fade = new QGraphicsOpacityEffect(page_);
  fade->setOpacity(0);
  page_->setGraphicsEffect(fade);
  auto* in = new QPropertyAnimation(fade, "opacity", this);
  in->setDuration(kFadeMs);
  in->setStartValue(0.0);
  in->setEndValue(1.0);
  // Setting no effect deletes the old one, which is the animation's target; by the time finished
  // arrives the animation no longer writes to it.
  connect(in, &QPropertyAnimation::finished, this, [this] { page_->setGraphicsEffect(nullptr); });
  in->start(QAbstractAnimation::DeleteWhenStopped);

  place();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void CameraFullScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  WindowOverlay::keyPressEvent(event);
}

void CameraFullScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void CameraFullScreen::resizeEvent(QResizeEvent*) { place(); }

void CameraFullScreen::place() {
  page_->setGeometry(rect());
  // The largest 4:3 box inside the margins, centred.
  const QSize room(std::max(0, width() - 2 * kMargin), std::max(0, height() - 2 * kMargin));
  // A 1000 x 700 window leaves room for 968 x 668; the height limits it, so the box is 890 x 668
  // at (55, 16).
  const QSize box = QSize(4, 3).scaled(room, Qt::KeepAspectRatio);
  picture_->setGeometry((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height());
  done_->adjustSize();
  done_->move(width() - kMargin - done_->width(), kMargin);
  // The button shares its parent with the picture and may overlap it in a narrow window, so it has
  // to stay on top.
  done_->raise();
}
