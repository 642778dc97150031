/*
 * Lays out a title over a subtitle at the left, which take the free width, and an optional
 * trailing widget at the right. The tap action is handed to Tappable, and each resize limits the
 * trailing widget again so that it can't squeeze out the texts.
 */
#include "group_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme.h"

namespace {
constexpr int kMinHeight = 44;
constexpr double kTrailingShare = 0.7;
}  // namespace

GroupRow::GroupRow(const QString& title, const QString& subtitle, QWidget* trailing, std::function<void()> onTap,
                   QWidget* parent)
    : Tappable(parent), title_(new QLabel(title)), subtitle_(new QLabel(subtitle)), trailing_(trailing) {
  setMinimumHeight(kMinHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_->setFont(orvaFont(17));
  title_->setWordWrap(true);
  subtitle_->setFont(orvaFont(13));
  subtitle_->setWordWrap(true);
  QPalette grey = subtitle_->palette();
  grey.setColor(QPalette::WindowText, OrvaColour::secondaryText);
  subtitle_->setPalette(grey);
  // An empty subtitle is hidden so that the title stands alone, and setSubtitle() keeps to the
  // same rule.
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  if (trailing_) row->addWidget(trailing_, 0, Qt::AlignRight | Qt::AlignVCenter);
  // Without an action the row never calls setOnTap().
  if (onTap) setOnTap(std::move(onTap));
}

void GroupRow::setTitle(const QString& title) { title_->setText(title); }

void GroupRow::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

void GroupRow::resizeEvent(QResizeEvent*) {
  // 32 is the two side margins of 16: a row 332 wide leaves 300, so the trailing widget gets at
  // most 210.
  if (trailing_) trailing_->setMaximumWidth(static_cast<int>((width() - 32) * kTrailingShare));
}
