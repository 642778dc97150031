/*
 * Turns a text editor into a label that a layout can size by its width. setText() lays the text in
 * and drops the remembered height, heightForWidth() measures a copy of the document and remembers
 * the answer, and resizeEvent() wraps the shown document to the width finally given.
 */
#include "laser/flow_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace {
// As narrow as a few characters: the row decides the width.
constexpr int kNarrowest = 40;
}  // namespace

FlowText::FlowText(const QFont& font, const QColor& colour, qreal lineHeight, QWidget* parent)
    : QTextEdit(parent), lineHeight_(lineHeight) {
  setReadOnly(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusPolicy(Qt::NoFocus);
  document()->setDocumentMargin(0);
  // The document lays out with its own default font while minimumSizeHint() measures the widget's,
  // so both are given the same one.
  document()->setDefaultFont(font);
  setFont(font);
  QPalette p = palette();
  p.setColor(QPalette::Text, colour);
  p.setColor(QPalette::Base, Qt::transparent);
  setPalette(p);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setSelectable(false);
}

void FlowText::setSelectable(bool selectable) {
  setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
  viewport()->setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void FlowText::setText(const QString& text) {
  if (text == toPlainText()) return;
  setPlainText(text);
  // The height remembered for the old text no longer holds.
  askedWidth_ = -1;
  if (lineHeight_ != 1.0) {
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    // Qt takes a proportional height in percent, so a line height of 1.4 becomes 140.
    format.setLineHeight(lineHeight_ * 100, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
  }
  updateGeometry();
}

int FlowText::heightForWidth(int width) const {
  if (width == askedWidth_) return askedHeight_;
  // A copy, so that asking leaves the shown layout alone.
  std::unique_ptr<QTextDocument> probe(document()->clone());
  probe->setDefaultTextOption(document()->defaultTextOption());
  probe->setDocumentMargin(0);
  probe->setTextWidth(width);
  askedWidth_ = width;
  // Rounded up so that the last line is not cut: 40.2 becomes 41.
  askedHeight_ = static_cast<int>(std::ceil(probe->size().height()));
  return askedHeight_;
}

QSize FlowText::sizeHint() const {
  // Empty text still asks for 40 px and the height of one line.
  const int width = std::max(kNarrowest, static_cast<int>(std::ceil(document()->idealWidth())));
  return {width, heightForWidth(width)};
}

QSize FlowText::minimumSizeHint() const { return {kNarrowest, fontMetrics().height()}; }

void FlowText::changeEvent(QEvent* event) {
  // A style's font lays the lines out anew.
  if (event->type() == QEvent::FontChange) askedWidth_ = -1;
  QTextEdit::changeEvent(event);
}

void FlowText::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so that the viewport already has its new width when the document is
  // wrapped to it.
  QTextEdit::resizeEvent(event);
  document()->setTextWidth(viewport()->width());
}
