#include "design/action_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "theme.h"

ActionRow::ActionRow(const QIcon& icon, const QString& label, std::function<void()> onTap, bool destructive,
                     QWidget* parent)
    : QWidget(parent), destructive_(destructive), dim_(new QGraphicsOpacityEffect(this)) {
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
  QPalette pal = text->palette();
  pal.setColor(QPalette::WindowText, ink());
  text->setPalette(pal);
  row->addWidget(glyph);
  row->addWidget(text, 1);
  setGraphicsEffect(dim_);
  setOnTap(std::move(onTap));
}

QColor ActionRow::ink() const { return destructive_ ? OrvaColour::destructive : OrvaColour::accent; }

void ActionRow::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  dim_->setOpacity(onTap_ ? 1.0 : 0.4);
  dim_->setEnabled(!onTap_);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

qreal ActionRow::drawnOpacity() const { return dim_->isEnabled() ? dim_->opacity() : 1.0; }

void ActionRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}
