/*
 * Lays out the head of a job card in one of two forms, chosen once at construction, and sets up
 * the button that starts a burn. A change of `ready` needs a new JobCardTitle, as nothing here
 * updates an existing one.
 */
#include "laser/job_card_title.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

JobCardTitle::JobCardTitle(bool ready, QWidget* parent) : QWidget(parent), ready_(ready) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // Both branches must set title_, because title() reads it without a null check.
  if (!ready) {
    title_ = cardTitle("Job", this);
    column->addWidget(title_);
    return;
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(new LaserIcon(LaserGlyph::flame, 19, OrvaColour::green, this));
  title_ = laserText("Ready to burn", 17, QFont::DemiBold, OrvaColour::green, this);
  row->addWidget(title_, 1);
  column->addLayout(row);
  column->addWidget(laserText("Line up your material, frame it to check, then press Start burn.", 16, QFont::Normal,
                              OrvaColour::secondaryText, this));
}

QString JobCardTitle::title() const { return title_->text(); }

StartBurnButton::StartBurnButton(std::function<void()> onPressed, QWidget* parent)
    : BigButton("Start burn", LaserGlyph::play, OrvaColour::green, 70, QFont::Bold, parent) {
  setOnTap(std::move(onPressed));
}
