#pragma once
// Read-only text that wraps at any character when a word is longer than its
// row: serial-port paths and the bridge's log lines hold long runs without a
// blank, which would otherwise hold their card wider than the window. Its
// height follows its width, every line at the given line height; the text
// can be selectable.
#include <QTextEdit>

class FlowText : public QTextEdit {
  Q_OBJECT
 public:
  FlowText(const QFont& font, const QColor& colour, qreal lineHeight = 1.0, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return toPlainText(); }
  void setSelectable(bool selectable);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  qreal lineHeight_;
  // The last height asked for: a layout asks for the same width several
  // times a pass, and the log's 200 lines are laid out anew for each answer.
  mutable int askedWidth_ = -1;
  mutable int askedHeight_ = 0;
};
