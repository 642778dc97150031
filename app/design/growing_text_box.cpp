#include "design/growing_text_box.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {
// The box lays out a block's wrapped lines only when they are drawn, so a
// block's line count can lag behind a new width: asking for the block's
// rectangle lays it out now. Counting stops past `most`.
int shownLines(QPlainTextEdit* box, int most) {
  QAbstractTextDocumentLayout* layout = box->document()->documentLayout();
  int lines = 0;
  for (QTextBlock b = box->document()->firstBlock(); b.isValid() && lines <= most; b = b.next()) {
    if (!b.isVisible()) continue;
    (void)layout->blockBoundingRect(b);
    lines += std::max(1, b.layout()->lineCount());
  }
  return lines;
}

// The box scrolls as soon as its lines and margins fill it to the last pixel,
// hence the one pixel over.
int heightFor(const QPlainTextEdit* box, int lines) {
  const double text = lines * QFontMetricsF(box->font()).lineSpacing() + 2 * box->document()->documentMargin();
  return static_cast<int>(std::ceil(text)) + 1 + 2 * box->frameWidth();
}

}  // namespace

void growWithLines(QPlainTextEdit* box, int maxLines) {
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto fit = [box, maxLines] {
    box->setFixedHeight(heightFor(box, std::clamp(shownLines(box, maxLines), 1, maxLines)));
  };
  fit();
  QObject::connect(box->document(), &QTextDocument::contentsChanged, box, fit);
  // A new width or font wraps the lines anew without a change of text.
  QObject::connect(box->document()->documentLayout(), &QAbstractTextDocumentLayout::update, box, fit);
}

QWidget* linedUp(QPlainTextEdit* box, int inset) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  const int side = std::max(0, inset - static_cast<int>(box->document()->documentMargin()) - box->frameWidth());
  row->setContentsMargins(side, 0, side, 0);
  row->setSpacing(0);
  row->addWidget(box);
  return holder;
}
