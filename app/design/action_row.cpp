#include "design/action_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "theme.h"

ActionRow::ActionRow(const QIcon& icon, const QString& label, std::function<void()> onTap, bool destructive,
                     QWidget* parent)
    : Tappable(parent), destructive_(destructive), dim_(new QGraphicsOpacityEffect(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  auto* glyph = new QLabel;
  QPixmap px = icon.pixmap(20, 20);
  if (!px.isNull()) {
    QPainter tint(&px);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(px.rect(), ink());
  }
  glyph->setPixmap(px);
  glyph->setFixedSize(20, 20);
  auto* text = new QLabel(label);
  text->setFont(orvaFont(17));
  // A label longer than the row's room ("Remember the Empty Bed Again" in
  // the inspector) wraps: unwrapped, its width would be the row's least and
  // push every card of the column past its right margin.
  text->setWordWrap(true);
  QPalette pal = text->palette();
  pal.setColor(QPalette::WindowText, ink());
  text->setPalette(pal);
  row->addWidget(glyph);
  row->addWidget(text, 1);
  setGraphicsEffect(dim_);
  setOnTap(std::move(onTap));
}

QColor ActionRow::ink() const { return destructive_ ? OrvaColour::destructive : OrvaColour::accent; }

void ActionRow::actionChanged() {
  dim_->setOpacity(hasAction() ? 1.0 : 0.4);
  dim_->setEnabled(!hasAction());
}

qreal ActionRow::drawnOpacity() const { return dim_->isEnabled() ? dim_->opacity() : 1.0; }
