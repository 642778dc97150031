/*
 * Paints the feed's newest image and keeps three child widgets over it, choosing which one shows
 * from the feed's image and error alone. refresh() runs on the feed's changed signal and also on a
 * periodic tick, because a frame grows stale without any signal. It sets texts and visibility
 * first, then place() measures and positions them, then a repaint draws the image. A failure
 * replaces the live badge but leaves the last picture visible beneath it.
 */
#include "laser/camera_picture.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "laser/bridge_camera_card.h"
#include "laser/camera_feed.h"
#include "laser_controls.h"
#include "theme.h"

namespace {
constexpr int kEdge = 8;  // the badges' distance from the box's edges
constexpr qint64 kLiveMs = 3000;
const QColor kLiveFill(0xFF, 0x3B, 0x30, 217);     // 85 %
const QColor kWaitingFill(0x8E, 0x8E, 0x93, 179);  // 70 %
const QColor kBadgeFill(0, 0, 0, 153);             // 60 %

// A badge's ground: a stadium of its colour (a tall one keeps modest ends).
class Stadium : public QWidget {
 public:
  Stadium(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Does not repaint; the caller has to call update() afterwards.
  void setFill(const QColor& fill) { fill_ = fill; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    // The radius stops growing at a height of 40: a badge 24 high gets fully round ends of 12, one
    // 70 high gets corners of 20.
    const double r = std::min(height(), 40) / 2.0;
    p.drawRoundedRect(rect(), r, r);
  }

 private:
  QColor fill_;
};

// "Live" or "Waiting…" after a white dot.
class LiveBadge : public Stadium {
 public:
  explicit LiveBadge(QWidget* parent) : Stadium(kLiveFill, parent) {}
  void set(bool live) {
    word_ = live ? QStringLiteral("Live") : QString::fromUtf8("Waiting…");
    setFill(live ? kLiveFill : kWaitingFill);
    const QFontMetrics m(orvaFont(11, QFont::Bold));
    // From the left: 8 of margin, the 8 wide dot, a gap of 4, the word, 8 of margin. The painting
    // below relies on the same sums, so its text starts at 20.
    resize(8 + 8 + 4 + m.horizontalAdvance(word_) + 8, std::max(8, m.height()) + 8);
    update();
  }
  const QString& word() const { return word_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Stadium::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, (height() - 8) / 2.0, 8, 8));
    p.setPen(Qt::white);
    p.setFont(orvaFont(11, QFont::Bold));
    p.drawText(QRect(20, 0, width() - 20 - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, word_);
  }

 private:
  QString word_;
};
}  // namespace

CameraPicture::CameraPicture(CameraFeed& feed, int radius, QWidget* parent)
    : QWidget(parent), feed_(&feed), radius_(radius) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  turning_ = new QWidget(this);
  turning_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* turningColumn = new QVBoxLayout(turning_);
  turningColumn->setContentsMargins(0, 0, 0, 0);
  turningColumn->setSpacing(8);
  turningColumn->addWidget(new Spinner(QColor(Qt::white), turning_), 0, Qt::AlignHCenter);
  QColor dim(Qt::white);
  dim.setAlphaF(0.8);
  auto* words = laserText(QString::fromUtf8("Turning the camera on…"), 12, QFont::Normal, dim, turning_);
  words->setAlignment(Qt::AlignCenter);
  words->setWordWrap(false);
  turningColumn->addWidget(words);

  errorBadge_ = new Stadium(kBadgeFill, this);
  auto* badgeRow = new QHBoxLayout(errorBadge_);
  badgeRow->setContentsMargins(8, 8, 8, 8);
  auto* sentence = new IconLabel({}, LaserGlyph::cameraOff, Qt::white, 12, QFont::DemiBold, errorBadge_);
  errorLabel_ = sentence->label();
  badgeRow->addWidget(sentence);

  liveBadge_ = new LiveBadge(this);

  new EverySecond(this, [this] { refresh(); });
  connect(feed_, &CameraFeed::changed, this, &CameraPicture::refresh);
  refresh();
}

bool CameraPicture::live(const std::optional<QDateTime>& lastFrameAt, const QDateTime& now) {
  // A frame 2999 ms old is live, one of 3000 ms is not; without any frame the answer is false.
  return lastFrameAt && lastFrameAt->msecsTo(now) < kLiveMs;
}

void CameraPicture::refresh() {
  const bool picture = feed_ && !feed_->image().isNull();
  const bool failed = feed_ && feed_->error().has_value();
  // Exactly one of the three shows: the spinner with neither picture nor failure, the error badge
  // on a failure, the live badge otherwise. Once the feed is gone both flags are false, so the
  // spinner comes back.
  turning_->setVisible(!picture && !failed);
  errorBadge_->setVisible(failed);
  if (failed) errorLabel_->setText(BridgeCameraCard::sentence(QString::fromStdString(*feed_->error())));
  liveBadge_->setVisible(picture && !failed);
  if (picture && !failed)
    static_cast<LiveBadge*>(liveBadge_)->set(live(feed_->lastFrameAt(), QDateTime::currentDateTime()));
  // Has to follow the changes above, since it measures the error badge only while that is not
  // hidden.
  place();
  update();
}

QString CameraPicture::badgeWord() const {
  // isHidden() reports the badge's own setting, so the answer holds even while the window around
  // it is not on screen.
  return liveBadge_->isHidden() ? QString() : static_cast<LiveBadge*>(liveBadge_)->word();
}

QString CameraPicture::errorText() const { return errorBadge_->isHidden() ? QString() : errorLabel_->text(); }

bool CameraPicture::turningOn() const { return !turning_->isHidden(); }

QRect CameraPicture::pictureRect() const {
  if (!feed_ || feed_->image().isNull()) return {};
  // A 1920 x 1080 frame in a 320 x 240 box becomes 320 x 180 at (0, 30), with black bars above and
  // below.
  const QSize fitted = feed_->image().size().scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void CameraPicture::resizeEvent(QResizeEvent*) { place(); }

void CameraPicture::place() {
  turning_->adjustSize();
  turning_->move((width() - turning_->width()) / 2, (height() - turning_->height()) / 2);
  if (!errorBadge_->isHidden()) {
    // Measured from the sentence itself: it may have changed while the
    // badge was hidden, when no layout heard of it.
    const QFontMetrics m(errorLabel_->font());
    // The width taken by everything but the text: 16 of margins, 14 for the icon and 5 for the
    // gap, 35 in all. These must match the badge's layout and icon size, or the text wraps at
    // another width than measured here.
    const int inner = 2 * 8 + static_cast<int>(std::ceil(1.15 * 12)) + static_cast<int>(std::lround(0.45 * 12));
    const int room = std::max(0, width() - 2 * kEdge);
    // In a box 320 wide the badge may take 304. A sentence of 100 gives a badge of 137; one of 400
    // is held to 304 and wraps within 269.
    const int w = std::min(room, inner + m.horizontalAdvance(errorLabel_->text()) + 2);
    const QRect text =
        m.boundingRect(QRect(0, 0, std::max(1, w - inner), 10000), Qt::TextWordWrap, errorLabel_->text());
    const int h = std::max(text.height(), static_cast<int>(std::ceil(1.25 * 12))) + 2 * 8;
    // Anchored at the bottom edge, so a sentence of more lines grows upwards.
    errorBadge_->setGeometry((width() - w) / 2, height() - kEdge - h, w, h);
  }
  liveBadge_->move(kEdge, kEdge);
}

void CameraPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), radius_, radius_);
  p.fillPath(box, Qt::black);
  const QRect target = pictureRect();
  if (target.isEmpty()) {
    // The empty pixmap matches no later target size, so the next picture is scaled afresh even if
    // its key is the one remembered.
    scaled_ = QPixmap();
    return;
  }
  // Scaled once per frame and size: repaints for the badges reuse it.
  const QImage& image = feed_->image();
  if (scaledKey_ != image.cacheKey() || scaled_.size() != target.size()) {
    // The target already has the image's proportions, so ignoring them here only makes the result
    // exactly the target's size, which the comparison above depends on.
    scaled_ = QPixmap::fromImage(image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaledKey_ = image.cacheKey();
  }
  // Keeps the picture's corners inside the rounded box.
  p.setClipPath(box);
  p.drawPixmap(target.topLeft(), scaled_);
}
