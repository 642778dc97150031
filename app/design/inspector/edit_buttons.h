#pragma once
// The last line of a shape card: "Duplicate" at the left in the accent colour
// and "Delete" at the right in red. The owner says what each one does.
#include <QWidget>

class QToolButton;

class EditButtons : public QWidget {
  Q_OBJECT

 public:
  explicit EditButtons(QWidget* parent = nullptr);
  QToolButton* duplicateButton() const { return duplicate_; }
  QToolButton* deleteButton() const { return delete_; }

 private:
  QToolButton* duplicate_;
  QToolButton* delete_;
};
