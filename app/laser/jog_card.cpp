/*
 * Turns taps on an arrow pad into moves handed to the owner's callbacks. The preferences hold the
 * step and the feed; a choice writes there and calls rebuild(), which reads both back and gives
 * the arrows new callbacks. rebuild() also applies the enabled state, so a change of step, feed or
 * state takes effect only through it.
 */
#include "laser/jog_card.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>

#include "fmt.h"
#include "pill_button.h"
#include "prefs.h"
#include "segmented.h"

namespace {
// shown() accepts exactly four choices and falls back on the third, so the count and the order
// both matter.
constexpr double kSteps[] = {0.1, 1, 10, 50};
constexpr double kFeeds[] = {500, 1000, 3000, 6000};

// The highlighted choice: the stored value when it is one, else the third.
double shown(double stored, const double (&choices)[4]) {
  for (double c : choices)
    if (c == stored) return c;
  return choices[2];
}

QString stepLabel(double x) {
  // Steps from 1 up are cut to whole numbers: 10 gives "10 mm", while 0.1 keeps its decimal as
  // "0.1 mm".
  const QString n = x >= 1 ? QString::number(static_cast<long long>(x)) : QString::number(x, 'f', 1);
  return n + " mm";
}
}  // namespace

JogCard::JogCard(Prefs& prefs, QWidget* centre, Actions actions, QWidget* parent)
    : LaserCard(parent), prefs_(prefs), actions_(std::move(actions)) {
  column()->addWidget(cardTitle("Move", this));
  Segmented::Choices steps, feeds;
  for (double s : kSteps) steps.emplace_back(s, stepLabel(s));
  for (double f : kFeeds) feeds.emplace_back(f, QString::fromStdString(grouped(static_cast<long long>(f))));
  steps_ = new Segmented(
      shown(step(), kSteps), steps,
      [this](const QVariant& v) {
        if (!enabled_) return;
        prefs_.set("jog.step", v.toDouble());
        rebuild();
      },
      this);
  steps_->setObjectName("stepChoice");
  feeds_ = new Segmented(
      shown(feed(), kFeeds), feeds,
      [this](const QVariant& v) {
        if (!enabled_) return;
        prefs_.set("jog.feed", v.toDouble());
        rebuild();
      },
      this);
  feeds_->setObjectName("feedChoice");
  column()->addWidget(steps_);
  column()->addWidget(feeds_);

  auto* pad = new QGridLayout;
  pad->setSpacing(8);
  const char* glyphs[4] = {"↑", "↓", "←", "→"};
  for (int i = 0; i < 4; ++i) arrows_[i] = new IconPad(QString::fromUtf8(glyphs[i]), 26, this);
  pad->addWidget(arrows_[0], 0, 1);
  pad->addWidget(arrows_[2], 1, 0);
  // The card becomes the parent of the caller's widget, which is deleted with it from here on.
  centre->setParent(this);
  pad->addWidget(centre, 1, 1);
  pad->addWidget(arrows_[3], 1, 2);
  pad->addWidget(arrows_[1], 2, 1);
  auto* padRow = new QHBoxLayout;
  padRow->addStretch(1);
  padRow->addLayout(pad);
  padRow->addStretch(1);
  column()->addLayout(padRow);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  home_ = new PillButton("Home", {}, PillButton::Options{}, this);
  home_->setObjectName("homeButton");
  unlock_ = new PillButton("Unlock", {}, PillButton::Options{}, this);
  unlock_->setObjectName("unlockButton");
  buttons->addWidget(home_);
  buttons->addWidget(unlock_);
  buttons->addStretch(1);
  column()->addLayout(buttons);
  rebuild();
}

// The defaults 10 and 3000 are the third entries of kSteps and kFeeds, so an unset preference
// highlights the very value the arrows use.
double JogCard::step() const { return prefs_.number("jog.step").value_or(10); }
double JogCard::feed() const { return prefs_.number("jog.feed").value_or(3000); }

void JogCard::setEnabledCard(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  rebuild();
}

void JogCard::rebuild() {
  const double s = step(), f = feed();
  steps_->setValue(shown(s, kSteps));
  feeds_->setValue(shown(f, kFeeds));
  for (Segmented* choice : {steps_, feeds_}) {
    // Qt deletes the effect that was set before, so each rebuild can install a new one.
    auto* dim = new QGraphicsOpacityEffect(choice);
    dim->setOpacity(enabled_ ? 1.0 : 0.5);
    choice->setGraphicsEffect(dim);
    choice->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled_);
  }
  // In the order of arrows_: up, down, left, right. With a step of 10, up is (0, 10) and left is
  // (-10, 0).
  const double moves[4][2] = {{0, s}, {0, -s}, {-s, 0}, {s, 0}};
  for (int i = 0; i < 4; ++i) {
    // Distance and feed are copied into the callback, so a tap uses the values of the last
    // rebuild.
    if (enabled_ && actions_.onJog)
      arrows_[i]->setOnTap([this, dx = moves[i][0], dy = moves[i][1], f] { actions_.onJog(dx, dy, f); });
    else arrows_[i]->setOnTap({});
  }
  home_->setOnPressed(enabled_ ? actions_.onHome : std::function<void()>{});
  unlock_->setOnPressed(enabled_ ? actions_.onUnlock : std::function<void()>{});
}
