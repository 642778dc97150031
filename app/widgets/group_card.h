#pragma once
// A white card with rounded corners holding rows stacked vertically, a thin
// divider indented 16 between two rows.
#include <QWidget>

class QVBoxLayout;

class GroupCard : public QWidget {
  Q_OBJECT

 public:
  explicit GroupCard(QWidget* parent = nullptr);
  void addRow(QWidget* row);
  int rowCount() const;
  // The dividers currently drawn (one fewer than the rows shown).
  int dividerCount() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QVBoxLayout* rows_;
};
