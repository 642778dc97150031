#include "design/modal_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "theme.h"

namespace {
constexpr int kRadius = 14;
constexpr int kEdge = 24;  // the sheet's least distance from the window's edges
constexpr int kEmptyActionWidth = 72;
const QColor kBackdrop(0, 0, 0, 90);

QPushButton* headerButton(const QString& label, bool bold) {
  auto* b = new QPushButton(label);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(orvaFont(17, bold ? QFont::DemiBold : QFont::Normal));
  b->setStyleSheet(QString("QPushButton { border: none; color: %1; padding: 4px 6px; background: transparent; }"
                           "QPushButton:pressed { color: #C8441A; }")
                       .arg(OrvaColour::accent.name()));
  return b;
}
}  // namespace

ModalSheet::ModalSheet(QWidget* window, Body body, const QString& title, SheetOptions options)
    : WindowOverlay(window),
      body_(std::move(body)),
      options_(std::move(options)),
      panel_(new QWidget(this)),
      header_(new QWidget(panel_)),
      scroll_(new QScrollArea(panel_)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName("sheetPanel");
  scroll_->setObjectName("sheetScroller");
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(
      QString("#sheetPanel { background: %1; border-radius: %2px; }").arg(OrvaColour::background.name()).arg(kRadius));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* head = new QHBoxLayout(header_);
  head->setContentsMargins(10, 10, 10, 10);
  cancel_ = headerButton(options_.cancel, false);
  head->addWidget(cancel_);
  auto* caption = new QLabel(title);
  caption->setFont(orvaFont(17, QFont::DemiBold));
  caption->setAlignment(Qt::AlignCenter);
  head->addWidget(caption, 1);
  if (options_.action) {
    confirm_ = headerButton(*options_.action, true);
    head->addWidget(confirm_);
  } else {
    // Keeps the title near the middle.
    head->addSpacing(options_.sideWidth > 0 ? options_.sideWidth : kEmptyActionWidth);
  }
  if (options_.sideWidth > 0) {
    // Never narrower than the label: a clipped "Use This" reads as nothing.
    const int side =
        std::max({options_.sideWidth, cancel_->sizeHint().width(), confirm_ ? confirm_->sizeHint().width() : 0});
    cancel_->setFixedWidth(side);
    if (confirm_) confirm_->setFixedWidth(side);
  }
  column->addWidget(header_);

  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  connect(cancel_, &QPushButton::clicked, this, &ModalSheet::cancel);
  if (confirm_) connect(confirm_, &QPushButton::clicked, this, &ModalSheet::confirm);

  rebuild();
  place();
  show();
  raise();
  setFocus();
}

void ModalSheet::rebuild() {
  auto* holder = new QWidget;
  holder->setAutoFillBackground(false);
  auto* margins = new QVBoxLayout(holder);
  margins->setContentsMargins(16, 0, 16, 20);
  if (QWidget* content = body_ ? body_(*this) : nullptr) margins->addWidget(content);
  margins->addStretch(1);
  delete scroll_->takeWidget();
  scroll_->setWidget(holder);
  // A body that changes its own height (a preview that appears, a text box
  // that grows) asks its layout again; the sheet then takes the new height.
  holder->installEventFilter(this);
  place();
}

void ModalSheet::rebuildSoon() {
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<ModalSheet>(this)] {
        if (self) self->rebuild();
      },
      Qt::QueuedConnection);
}

void ModalSheet::place() {
  const QWidget* window = parentWidget();
  if (!window) return;
  const int w = std::min(options_.width, std::max(200, window->width() - 2 * kEdge));
  QWidget* content = scroll_->widget();
  const int bodyHeight = content ? content->heightForWidth(w) : 0;
  const int wanted = header_->sizeHint().height() + std::max(bodyHeight, content ? content->sizeHint().height() : 0);
  const int h = std::min(wanted, static_cast<int>(window->height() * options_.maxHeightShare));
  // A body that fits has no scroll bar. Left to itself the scroll area keeps
  // a bar it once showed (while the body was first laid out, say): the
  // narrower body is taller, by just enough to need it, and the sheet is a
  // little short for good.
  scroll_->setVerticalScrollBarPolicy(wanted <= h ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

bool ModalSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest) place();
  return WindowOverlay::eventFilter(watched, event);
}

void ModalSheet::mousePressEvent(QMouseEvent* event) {
  // A tap on the backdrop cancels, unless the sheet holds work that mustn't be lost to a stray click.
  if (options_.closesOnTapOutside && !panel_->geometry().contains(event->position().toPoint())) cancel();
}

void ModalSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  event->accept();  // no key leaks to the screen under the sheet
}

void ModalSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackdrop);
}

void ModalSheet::confirm() {
  // The focus goes first, so a number field being edited commits its text
  // before the action reads the values.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QPointer<ModalSheet> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->options_.onSubmit) {
      bool done = false;
      try {
        done = self->options_.onSubmit();
      } catch (const std::exception& e) {
        qWarning("The sheet's action failed: %s", e.what());
      }
      if (!done) return;
    } else if (self->options_.onAction) {
      try {
        self->options_.onAction();
      } catch (const std::exception& e) {
        qWarning("The sheet's action failed: %s", e.what());
      }
    }
    if (self) self->dismiss();
  });
}

void ModalSheet::cancel() {
  if (options_.onCancel) {
    try {
      options_.onCancel();
    } catch (const std::exception& e) {
      qWarning("The sheet's cancel failed: %s", e.what());
    }
  }
  dismiss();
}

ModalSheet* showSheet(QWidget* owner, ModalSheet::Body body, const QString& title, SheetOptions options) {
  return new ModalSheet(owner->window(), std::move(body), title, std::move(options));
}
