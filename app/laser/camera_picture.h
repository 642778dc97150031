#pragma once
// A camera feed's picture in a 4:3 box on black, with its state on top: a
// spinner while the camera turns on, "Live" or "Waiting…" while frames come,
// and the last failure as a sentence at the bottom.
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class CameraFeed;
class QLabel;

class CameraPicture : public QWidget {
  Q_OBJECT
 public:
  explicit CameraPicture(CameraFeed& feed, int radius = 10, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 3 / 4; }
  QSize sizeHint() const override { return {320, 240}; }
  QSize minimumSizeHint() const override { return {80, 60}; }

  // What shows now: the badge's word ("" without one), the error badge's
  // sentence ("" without one), whether the camera is still turning on.
  QString badgeWord() const;
  QString errorText() const;
  bool turningOn() const;
  // Where the picture lies inside the box.
  QRect pictureRect() const;

  // A frame less than three seconds old is live.
  static bool live(const std::optional<QDateTime>& lastFrameAt, const QDateTime& now);

 public slots:
  void refresh();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();

  QPointer<CameraFeed> feed_;
  int radius_;
  QWidget* turning_;
  QWidget* errorBadge_;
  QLabel* errorLabel_;
  QWidget* liveBadge_;
  QPixmap scaled_;
  qint64 scaledKey_ = 0;
};
