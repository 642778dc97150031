/*
 * Commits an edited name to its owner through one callback: Enter goes through submit, a lost
 * focus through leave, and both pass on trimmed text. After construction only setName updates
 * name_, so a commit becomes the known name once the owner hands it back.
 */
#include "design/inspector/name_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

#include "theme.h"

NameField::NameField(const QString& name, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), name_(name), onChanged_(std::move(onChanged)), box_(new QLineEdit(name)) {
  box_->setObjectName("nameBox");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 4, 16, 4);
  box_->setFont(orvaFont(17));
  box_->setFrame(false);
  box_->setPlaceholderText("Name");
  box_->setStyleSheet("QLineEdit { background: transparent; }");
  box_->setMinimumHeight(36);
  box_->installEventFilter(this);
  row->addWidget(box_);
  connect(box_, &QLineEdit::returnPressed, this, &NameField::submit);
}

void NameField::setName(const QString& name) {
  const bool differs = name != name_;
  name_ = name;
  if (differs && !box_->hasFocus()) box_->setText(name);
}

bool NameField::eventFilter(QObject* watched, QEvent* event) {
  // The filter only listens: the event is passed on, so the line edit still does its own focus
  // handling.
  if (watched == box_ && event->type() == QEvent::FocusOut) leave();
  return QWidget::eventFilter(watched, event);
}

void NameField::submit() {
  const QString trimmed = box_->text().trimmed();
  if (!trimmed.isEmpty() && onChanged_) onChanged_(trimmed);
}

void NameField::leave() {
  const QString trimmed = box_->text().trimmed();
  // Text equal to the known name is left alone.
  if (trimmed.isEmpty() || box_->text() == name_) return;
  if (onChanged_) onChanged_(trimmed);
}
