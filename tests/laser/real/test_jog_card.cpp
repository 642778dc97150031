// The Move card on real widgets with the real preferences: what it
// highlights, what its arrows ask for, and what it ignores while disabled.
#include <gtest/gtest.h>

#include <QTest>

#include "app_state.h"
#include "child.h"
#include "laser/jog_card.h"
#include "laser_app_fixture.h"
#include "laser_controls.h"
#include "pill_button.h"
#include "prefs.h"
#include "segmented.h"

namespace {

// One jog request as the card passed it to onJog. The defaulted comparison is exact on doubles, so
// an expected row has to hold the very values asked for, sign included.
struct Jog {
  double dx, dy, feed;
  friend bool operator==(const Jog&, const Jog&) = default;
};
// googletest finds this by argument-dependent lookup, so a failed comparison of jogs prints the
// three numbers and not raw bytes.
void PrintTo(const Jog& j, std::ostream* os) { *os << "(" << j.dx << ", " << j.dy << ", " << j.feed << ")"; }

class JogCardTest : public testing::Test {
 protected:
  void SetUp() override { state = folder.load(); }
  // Builds a fresh card from the preferences as they are at this call, so a test stores its values
  // first. A second call destroys the earlier card and overwrites centre, so pointers taken from
  // the earlier one must not be used afterwards.
  JogCard* make() {
    centre = new IconPad(QString::fromUtf8("✕"), 20);
    centre->setOnTap([this] { ++centreTaps; });
    card.reset(new JogCard(state->prefs(), centre,
                           {.onJog =
                                [this](double dx, double dy, double f) {
                                  jogs.push_back({dx, dy, f});
                                },
                            .onHome = [this] { ++homes; },
                            .onUnlock = [this] { ++unlocks; }}));
    card->resize(460, 420);
    card->show();
    return card.get();
  }
  // Clicks the middle of the segment with that label.
  static void pick(Segmented* s, const QString& label) {
    // Segment i of n has its middle at width * (2i + 1) / 2n: with 4 segments over 400 pixels, i =
    // 2 gives 400 * 5 / 8 = 250. Multiplying before dividing keeps the integer result precise. A
    // label that no segment carries clicks nothing.
    for (int i = 0; i < s->segmentCount(); ++i)
      if (s->label(i) == label) s->pickAt(QPoint(s->width() * (2 * i + 1) / (2 * s->segmentCount()), s->height() / 2));
  }

  LaserAppFolder folder;
  std::unique_ptr<AppState> state;
  // Declared after state and so destroyed before it: the card is built on the preferences that
  // state owns.
  std::unique_ptr<JogCard> card;
  IconPad* centre = nullptr;
  std::vector<Jog> jogs;
  int homes = 0, unlocks = 0, centreTaps = 0;
};

TEST_F(JogCardTest, LabelsOfTheChoices) {
  JogCard* c = make();
  QStringList steps, feeds;
  for (int i = 0; i < 4; ++i)
    steps << child<Segmented>(c, "stepChoice")->label(i), feeds << child<Segmented>(c, "feedChoice")->label(i);
  EXPECT_EQ(steps, (QStringList{"0.1 mm", "1 mm", "10 mm", "50 mm"}));
  EXPECT_EQ(feeds, (QStringList{"500", "1,000", "3,000", "6,000"}));
}

struct StoredCase {
  Json step, feed;  // null: nothing stored
  double shownStep, shownFeed;
  Jog right;  // what the right arrow asks for
};

TEST_F(JogCardTest, HighlightAndArrowsFollowTheStoredChoices) {
  const StoredCase cases[] = {
      {nullptr, nullptr, 10, 3000, {10, 0, 3000}},
      {5, 1000, 10, 1000, {5, 0, 1000}},         // off the list: highlight the third, move as stored
      {"abc", "fast", 10, 3000, {10, 0, 3000}},  // a hand-edited word counts as nothing stored
      {0.1, 6000.0, 0.1, 6000, {0.1, 0, 6000}},
  };
  for (const auto& c : cases) {
    // The cases share one state, so a null has to be written explicitly or the value of the case
    // before would still be there.
    if (c.step.is_null()) state->prefs().set("jog.step", nullptr);
    else state->prefs().set("jog.step", c.step);
    if (c.feed.is_null()) state->prefs().set("jog.feed", nullptr);
    else state->prefs().set("jog.feed", c.feed);
    jogs.clear();
    JogCard* j = make();
    EXPECT_DOUBLE_EQ(child<Segmented>(j, "stepChoice")->value().toDouble(), c.shownStep) << c.step.dump();
    EXPECT_DOUBLE_EQ(child<Segmented>(j, "feedChoice")->value().toDouble(), c.shownFeed) << c.feed.dump();
    j->arrow(3)->tap();
    EXPECT_EQ(jogs, std::vector<Jog>{c.right}) << c.step.dump();
  }
}

TEST_F(JogCardTest, ChoosingAStepStoresItAndTheArrowsUseIt) {
  JogCard* c = make();
  pick(child<Segmented>(c, "stepChoice"), "0.1 mm");
  pick(child<Segmented>(c, "feedChoice"), "500");
  EXPECT_EQ(state->prefs().number("jog.step"), std::optional<double>(0.1));
  EXPECT_EQ(state->prefs().number("jog.feed"), std::optional<double>(500));
  for (int i = 0; i < 4; ++i) c->arrow(i)->tap();
  // Fixes the order of the arrows as up, down, left, right, with up as positive y.
  EXPECT_EQ(jogs, (std::vector<Jog>{{0, 0.1, 500}, {0, -0.1, 500}, {-0.1, 0, 500}, {0.1, 0, 500}}));
  child<PillButton>(c, "homeButton")->click();
  child<PillButton>(c, "unlockButton")->click();
  EXPECT_EQ(homes, 1);
  EXPECT_EQ(unlocks, 1);
}

TEST_F(JogCardTest, DisabledCardIgnoresEverythingButTheCentre) {
  JogCard* c = make();
  c->setEnabledCard(false);
  // pickAt is called directly, without a mouse event, so the control itself has to refuse the
  // choice. The check below that jog.step is still unset depends on it.
  pick(child<Segmented>(c, "stepChoice"), "50 mm");
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(c->arrow(i)->hasAction()) << i;
    QTest::mouseClick(c->arrow(i), Qt::LeftButton);
  }
  QTest::mouseClick(child<PillButton>(c, "homeButton"), Qt::LeftButton);
  QTest::mouseClick(child<PillButton>(c, "unlockButton"), Qt::LeftButton);
  QTest::mouseClick(centre, Qt::LeftButton);
  EXPECT_TRUE(jogs.empty());
  EXPECT_EQ(homes + unlocks, 0);
  EXPECT_EQ(centreTaps, 1);
  EXPECT_FALSE(state->prefs().number("jog.step"));
  EXPECT_LT(child<PillButton>(c, "homeButton")->drawnOpacity(), 1);
  c->setEnabledCard(true);
  QTest::mouseClick(c->arrow(0), Qt::LeftButton);
  // A single entry shows that none of the earlier clicks was kept and replayed on enabling; its 10
  // is the default step, as the refused 50 mm left no trace.
  EXPECT_EQ(jogs, (std::vector<Jog>{{0, 10, 3000}}));
}

}  // namespace
