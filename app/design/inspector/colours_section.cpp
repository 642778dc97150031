#include "design/inspector/colours_section.h"

#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "design/inspector/colour_row.h"
#include "footnote.h"
#include "group_card.h"
#include "section_header.h"
#include "view_access.h"

ColoursSection::ColoursSection(const Json& shape, QWidget* parent)
    : QWidget(parent), id_(textOf(shape, "id")), card_(new GroupCard) {
  setObjectName(QString::fromStdString("colours " + id_));
  card_->setObjectName("coloursCard");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Colours"));
  column->addWidget(card_);
  column->addWidget(
      new Footnote("Each colour burns with its layer's mode, speed and power. Change those under Layers."));
  showShape(shape, *AppScope::of(this).view());
}

void ColoursSection::refresh() {
  const auto view = AppScope::read(this).view();
  // Gone with its shape: the side panel is about to take this section away.
  if (const Json* shape = shapeById(*view, id_)) showShape(*shape, *view);
}

void ColoursSection::showShape(const Json& shape, const Json& view) {
  const Json& colours = listOr(shape, "colours");
  // Rows are kept and shown again, so a row whose menu has just sent a
  // command is never deleted under it.
  while (rows_.size() < colours.size()) {
    rows_.push_back(new ColourRow);
    card_->addRow(rows_.back());
  }
  while (rows_.size() > colours.size()) {
    rows_.back()->hide();
    rows_.back()->deleteLater();
    rows_.pop_back();
  }
  for (size_t i = 0; i < colours.size(); ++i) rows_[i]->setColour(colours[i], member(view, "layers"));
}
