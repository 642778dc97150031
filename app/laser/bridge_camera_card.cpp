/*
 * Builds the card's rows from two sources, the camera feed's state and the stored Show/Hide
 * choice. Each change of the feed and each press of Hide or Show leads to refresh(), which
 * compares shape() with the state last built and calls build() only on a difference. build() picks
 * one case: still asking, bridge too old, picture hidden, picture live, or no camera. The question
 * to the bridge is sent by showEvent(), not by the constructor, so a card that is never shown asks
 * nothing.
 */
#include "laser/bridge_camera_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "elided_text.h"
#include "laser/camera_feed.h"
#include "laser/camera_full_screen.h"
#include "laser/camera_picture.h"
#include "laser/card_content.h"
#include "laser/open_url.h"
#include "laser/product_site.h"
#include "laser/watching.h"
#include "pill_button.h"
#include "prefs.h"

namespace {
const char* const kShowKey = "camera.show";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The picture as one tappable surface.
class PictureTap : public Tappable {
 public:
  // Tells the layout that the height depends on the width, and leaves no margins, so the content
  // fills the whole surface that takes the click.
  PictureTap(QWidget* content, QWidget* parent) : Tappable(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content);
  }
};

PillButton* compactPill(const QString& label, std::function<void()> onPressed, QWidget* parent) {
  return new PillButton(label, std::move(onPressed), PillButton::Options{QIcon(), nullptr, false, true}, parent);
}
}  // namespace

BridgeCameraCard::BridgeCameraCard(CameraFeed& feed, Prefs& prefs, std::function<void()> lineUp, QWidget* parent)
    : LaserCard(parent), feed_(&feed), prefs_(prefs), lineUp_(std::move(lineUp)) {
  column()->setSpacing(10);
  connect(feed_, &CameraFeed::changed, this, &BridgeCameraCard::refresh);
  refresh();
}

// "no signal" becomes "No signal."; a text that already ends in a full stop gains no second one,
// and an empty text stays empty.
QString BridgeCameraCard::sentence(const QString& text) {
  if (text.isEmpty()) return text;
  QString out = text.left(1).toUpper() + text.mid(1);
  if (!out.endsWith('.')) out += '.';
  return out;
}

void BridgeCameraCard::showEvent(QShowEvent* event) {
  // supported() holds no value until the bridge has answered. asked_ is set before loadInfo(), so
  // hiding and showing the card while the question is open doesn't send it twice.
  LaserCard::showEvent(event);
  // Asked when first shown; a failed question is asked again by the next card.
  if (asked_ || !feed_ || feed_->supported()) return;
  asked_ = true;
  feed_->loadInfo();
}

// Everything the card's rows depend on; the rows are made again only when it
// changes, so a new frame repaints the picture and nothing else.
QString BridgeCameraCard::shape() const {
  // Callers must have checked feed_. Whatever build() reads has to be included here too, or the
  // card keeps showing old rows when it changes.
  const auto& info = feed_->info();
  QStringList parts;
  parts << (feed_->supported() ? (*feed_->supported() ? "routes" : "old") : "asking");
  if (!feed_->supported()) parts << q(feed_->error().value_or(""));
  if (info) {
    parts << QString::number(info->available) << QString::number(info->running) << q(info->name.value_or(""))
          << q(info->error.value_or(""));
  }
  parts << QString::number(prefs_.flag(kShowKey).value_or(true));
  // The separator keeps neighbouring texts apart: without it, "ab" and "c" would give the same
  // shape as "a" and "bc", and a change between them would go unnoticed.
  return parts.join('\x1f');
}

void BridgeCameraCard::refresh() {
  // The feed goes with its bridge, which may end before this card does.
  if (!feed_) return;
  const QString now = shape();
  // The first call, from the constructor, gets past this test because built_ is still empty and a
  // shape never is.
  if (now == built_) return;
  built_ = now;
  clearCardColumn(column());
  build();
  showCardColumn(column());
}

void BridgeCameraCard::build() {
  const auto& info = feed_->info();
  const bool usable = info && info->available;
  const bool shown = prefs_.flag(kShowKey).value_or(true);

  auto* title = new QHBoxLayout;
  title->addWidget(cardTitle("Camera", this));
  if (usable && info->name && !info->name->empty()) {
    // The ignored width keeps a long camera name from widening the card; the name takes only the
    // space left over beside the button.
    auto* name = new ElidedText(q(*info->name), Qt::AlignLeft, orvaFont(12), OrvaColour::secondaryText, this);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->addWidget(name, 1);
  } else title->addStretch(1);
  if (usable)
    title->addWidget(compactPill(
        shown ? "Hide" : "Show",
        [this, shown] {
          // Nothing here listens for preference changes, so the refresh is called by hand. It
          // clears the row holding this very button while its press is being handled, so
          // clearCardColumn() must not destroy the button on the spot.
          prefs_.set(kShowKey, !shown);
          refresh();
        },
        this));
  column()->addLayout(title);

  auto grey = [this](const QString& text) {
    auto* l = laserText(text, 16, QFont::Normal, OrvaColour::secondaryText, this);
    column()->addWidget(l);
  };
  // This test comes first because the next one reads the value inside supported(), which exists
  // only after an answer.
  if (!feed_->supported()) {
    if (feed_->error()) grey(q(*feed_->error()));
    else column()->addWidget(new Spinner(std::nullopt, this), 0, Qt::AlignHCenter);
    return;
  }
  if (!*feed_->supported()) {
    grey("This bridge is too old to show a camera. Update Orva Bridge to 0.2 or later.");
    return;
  }
  if (info && (info->available || info->running)) {
    // While hidden, neither a CameraPicture nor a Watching is made, so picture() returns null.
    if (!shown) {
      grey("The camera is off until you show it.");
      return;
    }
    auto* tap = new PictureTap(new Watching(*feed_, new CameraPicture(*feed_)), this);
    tap->setToolTip("Shows the camera full screen");
    tap->setCursor(Qt::PointingHandCursor);
    tap->setOnTap([this] { openFullScreen(); });
    column()->addWidget(tap);
    auto* row = new QHBoxLayout;
    row->addWidget(
        laserText("Click the picture to watch full screen.", 12, QFont::Normal, OrvaColour::secondaryText, this), 1);
    row->addWidget(compactPill(
        QString::fromUtf8("Line Up the Camera…"),
        [this] {
          if (lineUp_) lineUp_();
        },
        this));
    column()->addLayout(row);
    return;
  }
  const QString why = info && info->error ? sentence(q(*info->error)) : "No camera is plugged into the bridge.";
  auto* reason = laserText(why, 16, QFont::Normal, OrvaColour::secondaryText, this);
  auto* link = new LinkText("How to add a camera", 16, this);
  link->setOnTap([] { openUrl(productPage("setup/#camera")); });
  auto* box = new QVBoxLayout;
  box->setSpacing(6);
  box->addWidget(reason);
  box->addWidget(link, 0, Qt::AlignLeft);
  column()->addLayout(box);
}

void BridgeCameraCard::openFullScreen() {
  if (feed_) new CameraFullScreen(*feed_, window());
}

QStringList BridgeCameraCard::texts() const {
  QStringList out;
  // isVisibleTo() asks whether the label would show if the card did, so the texts can be read from
  // a card that is not on screen. Labels marked "gone" are skipped though they are still children.
  for (auto* l : findChildren<QLabel*>())
    if (!l->text().isEmpty() && !l->property("gone").toBool() && l->isVisibleTo(this)) out << l->text();
  return out;
}

// Needs the exact label, including the single "…" character of the line-up button. Pills are
// searched before links, and null means no match.
QWidget* BridgeCameraCard::control(const QString& label) const {
  for (auto* p : findChildren<PillButton*>())
    if (p->text() == label && !p->property("gone").toBool()) return p;
  for (auto* l : findChildren<LinkText*>())
    if (l->text() == label && !l->property("gone").toBool()) return l;
  return nullptr;
}

CameraPicture* BridgeCameraCard::picture() const {
  for (auto* p : findChildren<CameraPicture*>())
    if (p->isVisibleTo(this)) return p;
  return nullptr;
}
