#pragma once
// Two number fields on one line (X and Y, width and height). When the line
// is too narrow for both to show their widest numbers whole, the second
// goes under the first, behind a divider, rather than either being cut.
#include <QWidget>

class NumberField;

class NumberPair : public QWidget {
  Q_OBJECT

 public:
  NumberPair(NumberField* first, NumberField* second, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  bool fitsSideBySide(int width) const;

  NumberField* first_;
  NumberField* second_;
  bool stacked_ = false;
};
