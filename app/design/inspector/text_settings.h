#pragma once
// The words, font, size and line of the one selected text, as rows of its
// shape's card. Every change sends all the text's settings with that one change
// as one "setText", and shows once the new view is in; the only state of the
// block's own is the text being typed.
#include <QObject>

#include <string>
#include <vector>

#include "json.h"

class FontList;
class GroupCard;
class GroupRow;
class NumberField;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class Segmented;
class SwitchRow;

enum class TextLine { straight, arc, shape };

// Whether the words hold a field: a "{", at least one character other than
// "}", then a "}". An empty pair of braces is no field.
bool hasTextField(const std::string& words);
// The line a text runs along: straight without a path, else by the path's kind.
TextLine textLineOf(const Json& text);
// The arc a text is first put on: a radius of four times its size in mm,
// but 20 mm at least, over the top, in the middle.
Json newArc(double size);

class TextSettings : public QObject {
  Q_OBJECT

 public:
  // The rows go into `card` in order; `owner` is the shape section, through
  // which the block reaches the application state.
  TextSettings(const Json& shape, GroupCard& card, QWidget& owner);

  // The shape's map from a new view: the rows show its settings; the box takes
  // the new words only when they changed, so other edits keep what is typed.
  void show(const Json& shape);

  // The slider's steps over 0 to 1: fine enough to look stepless.
  static constexpr int kPositionSteps = 1000;

  // Commits the box as the user's Ctrl+Enter or "Apply text" does.
  void commit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The text's settings as the view has them now.
  Json current() const;
  // Sends a copy of the present settings with `change` made in it.
  template <class Change>
  void apply(Change&& change);
  void followBox();
  void pickFamily(int index);
  void pickLine(TextLine line);

  QWidget& owner_;
  std::string id_;
  std::string shownWords_;
  QPlainTextEdit* box_;
  QToolButton* apply_;
  QWidget* fields_;
  FontList* fonts_;
  NumberField* size_;
  QWidget* lineRow_;
  Segmented* line_;
  QLabel* straightNote_;
  NumberField* radius_;
  QWidget* sideRow_;
  Segmented* side_;
  SwitchRow* otherSide_;
  QWidget* positionRow_;
  QLabel* positionLabel_;
  QSlider* position_;
};
