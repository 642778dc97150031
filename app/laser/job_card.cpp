/*
 * Fills the card from top to bottom: restart() drops the previous rows and puts in the head, the
 * add methods append below what is there, and showRows() ends the build. Dropped rows can outlive
 * that, so the lookups filter through current(). openFile() starts a coroutine that may finish
 * after the card is gone. opening_ belongs to the card and not to a row, so a rebuild made while a
 * file is read still shows the spinner.
 */
#include "laser/job_card.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "app_scope.h"
#include "app_state.h"
#include "fmt.h"
#include "laser/card_content.h"
#include "laser/job_card_title.h"
#include "laser/job_placement.h"
#include "laser/job_placement_note.h"
#include "pill_button.h"

namespace {
QString g(long long n) { return QString::fromStdString(grouped(n)); }
}  // namespace

JobCard::JobCard(std::function<void()> rebuild, QWidget* parent) : LaserCard(parent), rebuild_(std::move(rebuild)) {}

void JobCard::restart(bool ready) {
  // Marked before the new head goes in, or the head would be marked too. The direct children are
  // enough, as current() climbs from a nested widget through its ancestors.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setProperty("gone", true);
  clearCardColumn(column());
  setBorderColour(ready ? std::optional<QColor>(OrvaColour::green) : std::nullopt);
  column()->addWidget(new JobCardTitle(ready, this));
}

void JobCard::showRows() { showCardColumn(column()); }

QLabel* JobCard::addText(const QString& text, int size, QFont::Weight weight, const QColor& colour) {
  QLabel* label = laserText(text, size, weight, colour, this);
  column()->addWidget(label);
  return label;
}

void JobCard::addProgress(long long done, long long total, const QString& time) {
  auto* bar = new ProgressBar(this);
  // Dividing as doubles keeps the fraction, 50 of 200 giving 0.25; a total of 0 would divide by
  // zero, so it shows an empty bar.
  bar->setValue(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total));
  column()->addWidget(bar);
  auto* row = new QHBoxLayout;
  row->addWidget(laserText(g(done) + " / " + g(total) + " lines", 12, QFont::Normal, OrvaColour::secondaryText, this));
  row->addStretch(1);
  row->addWidget(laserText(time, 12, QFont::Normal, OrvaColour::secondaryText, this));
  column()->addLayout(row);
}

void JobCard::addPause(std::function<void()> onTap) {
  column()->addWidget(
      new PillButton(
          "Pause", std::move(onTap),
          PillButton::Options{laserGlyphIcon(LaserGlyph::pause, 17, OrvaColour::accent), nullptr, false, false}, this),
      0, Qt::AlignLeft);
}

void JobCard::addResume(std::function<void()> onTap) {
  column()->addWidget(
      new PillButton("Resume", std::move(onTap),
                     PillButton::Options{laserGlyphIcon(LaserGlyph::play, 17, Qt::white), nullptr, true, false}, this),
      0, Qt::AlignLeft);
}

void JobCard::addSpinner(const QString& text) { column()->addWidget(new LabelledSpinner(text, this)); }

void JobCard::addNextJob(const NextJob& next) {
  // Comes before the pending job is looked at, so while a file is read the card offers neither
  // control that could open another.
  if (opening_) {
    addSpinner(QString::fromUtf8("Opening…"));
    return;
  }
  if (!next.pending) {
    column()->addWidget(
        new PillButton(
            QString::fromUtf8("Open G-code…"), [this] { openFile(); },
            PillButton::Options{laserGlyphIcon(LaserGlyph::document, 17, OrvaColour::accent), nullptr, false, false},
            this),
        0, Qt::AlignLeft);
    return;
  }
  // Borrowed for this call: none of the callbacks below captures it, so the job may be replaced
  // once the rows are built.
  const PendingJob& pending = *next.pending;
  addText(QString::fromStdString(pending.name), 15, QFont::DemiBold, Qt::black);
  addText(g(static_cast<long long>(pending.lines.size())) + " lines", 12, QFont::Normal, OrvaColour::secondaryText);
  column()->addWidget(new JobPlacementNote(pending, next.laserPosition, next.bedSize, this));
  if (pending.usesConstantPower)
    column()->addWidget(
        new IconLabel(next.constantPowerNote, LaserGlyph::flame, OrvaColour::orange, 12, QFont::Normal, this));
  auto* start = new StartBurnButton(next.start, this);
  if (!next.canStart) start->setOnTap({});
  column()->addWidget(start);
  const bool canFrame = next.canStart && pending.bounds.has_value();
  // Holds its own copy of the frame action, since `next` may be gone by the time of the tap, and a
  // guard that skips the action once the card is deleted.
  column()->addWidget(new FrameButton(
      [card = QPointer<JobCard>(this), frame = next.frame]() -> QCoro::Task<> {
        if (card) frame();
        co_return;
      },
      canFrame, this));
  auto* other = new LinkText(QString::fromUtf8("Choose another file…"), 16, this);
  other->setOnTap([this] { openFile(); });
  column()->addWidget(other, 0, Qt::AlignLeft);
}

// Climbs from `w` towards the card and fails at the first widget marked gone. A null, or a widget
// outside this card, runs out of parents and is not current either.
bool JobCard::current(const QWidget* w) const {
  // A dropped row waits for its deferred deletion with all it holds.
  for (; w && w != this; w = w->parentWidget())
    if (w->property("gone").toBool()) return false;
  return w == this;
}

QWidget* JobCard::control(const QString& label) const {
  for (auto* b : findChildren<BigButton*>())
    if (b->label() == label && current(b)) return b;
  for (auto* p : findChildren<PillButton*>())
    if (p->text() == label && current(p)) return p;
  for (auto* l : findChildren<LinkText*>())
    if (l->text() == label && current(l)) return l;
  return nullptr;
}

FrameButton* JobCard::frameButton() const {
  for (auto* f : findChildren<FrameButton*>())
    if (current(f)) return f;
  return nullptr;
}

QStringList JobCard::texts() const {
  QStringList out;
  for (auto* l : findChildren<QLabel*>())
    if (current(l) && !l->text().isEmpty()) out << l->text();
  return out;
}

void JobCard::openFile() {
  // The lambda captures nothing and takes its state as parameters: those are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the first suspension.
  // `app` is a plain pointer, so it must outlive the read.
  [](QPointer<JobCard> self, AppState* app) -> QCoro::Task<> {
    // The callbacks are named here, not made inside the awaited call: made
    // there, the guard they hold was released once too often when the call
    // resumed (GCC 12, seen by AddressSanitizer), freeing its count under
    // the other guards of the screen.
    std::function<void(PendingJob)> setPending = [app](PendingJob j) { app->setPendingJob(std::move(j)); };
    // opening_ is set before the rebuild, since addNextJob() reads it to choose between the
    // spinner and the buttons.
    std::function<void(bool)> setBusy = [self](bool busy) {
      if (!self) return;
      self->opening_ = busy;
      self->rebuild_();
    };
    QCoro::Task<std::optional<QString>> opening = openGCode(self.data(), setPending, setBusy);
    const std::optional<QString> problem = co_await std::move(opening);
    if (self) showProblem(self, problem);
  }(this, &AppScope::read(this));
}
