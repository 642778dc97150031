/*
 * Builds the rows for one text in the constructor and fills them in `show`, which runs at the end
 * of the constructor and again whenever a new shape map is passed in. An edit goes the other way:
 * a row's callback hands a small change to `apply`, which reads the settings afresh from the view,
 * makes the change in a copy and runs "setText". `show` blocks the signals of the box, the font
 * list and the slider while it writes to them, so that an update isn't taken for an edit.
 * `shownWords_` holds the last words taken from the view, apart from what is being typed.
 */
#include "design/inspector/text_settings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "app_scope.h"
#include "app_state.h"
#include "design/add_text_sheet.h"
#include "design/font_list.h"
#include "design/growing_text_box.h"
#include "design/number_field.h"
#include "design/switch_row.h"
#include "glyphs.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "segmented.h"
#include "theme.h"

namespace {
constexpr double kMinimumSize = 0.5;  // mm
constexpr double kMinimumRadius = 1;  // mm
constexpr double kSmallestArc = 20;   // mm
constexpr double kArcPerSize = 4;
constexpr int kMaxLines = 4;

// The families are asked for once in a run: the list takes the engine a
// while to make, and a family installed later is picked up at the next start.
const std::vector<std::string>& familyList(AppState& app) {
  // The list is set before the engine is asked, so a failed call counts as an answer too: later
  // calls return the empty list and don't ask again.
  static std::optional<std::vector<std::string>> list;
  if (list) return *list;
  list.emplace();
  try {
    const Json families = app.engine().call("families");
    if (families.is_array())
      for (const auto& f : families)
        if (f.is_string()) list->push_back(f.get<std::string>());
  } catch (const std::exception& e) {
    // An empty list: the text's own family still shows as the hint.
    qWarning("The font families could not be listed: %s", e.what());
  }
  return *list;
}

QIcon numberSign(const QColor& colour) {
  return paintedIcon(16, [colour](QPainter& p) {
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 3.5), QPointF(7.5, 20.5));
    p.drawLine(QPointF(16.5, 3.5), QPointF(14.5, 20.5));
    p.drawLine(QPointF(4, 9), QPointF(21, 9));
    p.drawLine(QPointF(3, 15), QPointF(20, 15));
  });
}

// The new row takes over the layout and its widgets, and gets its own parent when it is added to
// the card. The 16 at each side matches the margins of the straight note, which is added without
// this helper.
QWidget* padded(QLayout* inner, int top = 8, int bottom = 8) {
  auto* row = new QWidget;
  row->setLayout(inner);
  inner->setContentsMargins(16, top, 16, bottom);
  return row;
}

// The segments carry the enum as an int; the callback of `line_` casts it back with `toInt`, so
// both sides have to agree on that form.
QVariant lineValue(TextLine line) { return static_cast<int>(line); }

Segmented::Choices lineChoices(bool onShape) {
  Segmented::Choices c{{lineValue(TextLine::straight), "Straight"}, {lineValue(TextLine::arc), "Arc"}};
  if (onShape) c.emplace_back(lineValue(TextLine::shape), "On a shape");
  return c;
}
}  // namespace

// An empty pair doesn't end the search. In "{}{a}" the first "{" is at 0 and its "}" at 1, with
// nothing between, so the search goes on; the next pair, at 2 and 4, has a character inside and
// gives true. When no "}" follows an opening brace, none can follow a later one either, so the
// loop stops there.
bool hasTextField(const std::string& words) {
  for (size_t open = words.find('{'); open != std::string::npos; open = words.find('{', open + 1)) {
    const size_t close = words.find('}', open + 1);
    if (close == std::string::npos) return false;
    if (close > open + 1) return true;
  }
  return false;
}

// A path of a kind other than "arc" counts as a shape, also when it names no kind.
TextLine textLineOf(const Json& text) {
  const Json& path = member(text, "path");
  if (!path.is_object()) return TextLine::straight;
  return textOf(path, "kind") == "arc" ? TextLine::arc : TextLine::shape;
}

// A size of 3 gives 12, which is under the limit, so the radius becomes 20; a size of 8 gives 32.
Json newArc(double size) {
  const double radius = kArcPerSize * size > kSmallestArc ? kArcPerSize * size : kSmallestArc;
  return Json{{"kind", "arc"},   {"radius", jsonNumber(radius)},
              {"bottom", false}, {"points", Json::array()},
              {"closed", false}, {"reversed", false},
              {"position", 0.5}};
}

// The owner is also the QObject parent, so this block is deleted with it and the reference
// `owner_` stays good for its callbacks. The map passed in gives the id and the first values only;
// later edits look the shape up by that id.
TextSettings::TextSettings(const Json& shape, GroupCard& card, QWidget& owner)
    : QObject(&owner), owner_(owner), id_(textOf(shape, "id")) {
  AppState& app = AppScope::read(&owner_);

  auto* textColumn = new QVBoxLayout;
  textColumn->setSpacing(4);
  box_ = new QPlainTextEdit;
  box_->setObjectName("textBox");
  box_->setPlaceholderText("Text");
  box_->setFrameShape(QFrame::NoFrame);
  box_->setFont(orvaFont(17));
  box_->document()->setDocumentMargin(0);  // the words line up with the labels below
  growWithLines(box_, kMaxLines);
  // Tab moves on to the next control and is not typed into the words.
  box_->setTabChangesFocus(true);
  // The filter sees key presses before the box does, which lets Ctrl+Enter commit without adding a
  // line break.
  box_->installEventFilter(this);
  textColumn->addWidget(box_);
  apply_ = inspector::tintedButton("Apply text");
  apply_->setObjectName("applyText");
  textColumn->addWidget(apply_, 0, Qt::AlignLeft);
  card.addRow(padded(textColumn, 6, 6));
  connect(box_, &QPlainTextEdit::textChanged, this, &TextSettings::followBox);
  connect(apply_, &QToolButton::clicked, this, &TextSettings::commit);

  auto* fieldsLine = new QHBoxLayout;
  fieldsLine->setSpacing(8);
  auto* sign = new QLabel;
  sign->setPixmap(numberSign(OrvaColour::secondaryText).pixmap(16, 16));
  fieldsLine->addWidget(sign);
  auto* fieldsNote = inspector::greyLabel("Fields are filled in from Text fields below.", 13);
  fieldsNote->setWordWrap(true);
  fieldsLine->addWidget(fieldsNote, 1);
  fields_ = padded(fieldsLine);
  fields_->setObjectName("textFieldsLine");
  card.addRow(fields_);

  fonts_ = new FontList;
  fonts_->setObjectName("textFont");
  fonts_->setMinimumWidth(220);
  fonts_->setFamilies(familyList(app));
  // `activated` comes only from a choice by the user, not from an index set in code.
  connect(fonts_, &QComboBox::activated, this, &TextSettings::pickFamily);
  card.addRow(new GroupRow("Font", {}, fonts_));

  size_ = new NumberField("Font size", 0, "mm", kMinimumSize,
                          [this](double v) { apply([v](Json& s) { s["size"] = jsonNumber(v); }); });
  size_->setObjectName("textSize");
  card.addRow(size_);

  // The choices start at the text's own, so that they don't slide there.
  const Json& first = member(shape, "text");
  const TextLine firstLine = textLineOf(first);
  auto* lineBox = new QHBoxLayout;
  line_ = new Segmented(lineValue(firstLine), lineChoices(firstLine == TextLine::shape),
                        [this](const QVariant& v) { pickLine(static_cast<TextLine>(v.toInt())); });
  line_->setObjectName("textLine");
  lineBox->addWidget(line_);
  lineRow_ = padded(lineBox);
  card.addRow(lineRow_);

  straightNote_ = inspector::greyLabel("To run text along a drawing, select both and choose Put text on shape.", 13);
  straightNote_->setObjectName("straightNote");
  straightNote_->setWordWrap(true);
  straightNote_->setContentsMargins(16, 8, 16, 8);
  card.addRow(straightNote_);

  // Writing to `path` would create one in a straight text, so this row depends on `show` hiding it
  // unless the text is on an arc. The side, the other side and the position rely on their rows
  // being hidden in the same way.
  radius_ = new NumberField("Radius", 0, "mm", kMinimumRadius,
                            [this](double v) { apply([v](Json& s) { s["path"]["radius"] = jsonNumber(v); }); });
  radius_->setObjectName("textRadius");
  card.addRow(radius_);

  auto* sideBox = new QHBoxLayout;
  side_ = new Segmented(
      member(member(first, "path"), "bottom") == true, {{false, "The top"}, {true, "The bottom"}},
      [this](const QVariant& v) { apply([bottom = v.toBool()](Json& s) { s["path"]["bottom"] = bottom; }); });
  side_->setObjectName("textSide");
  sideBox->addWidget(side_);
  sideRow_ = padded(sideBox);
  card.addRow(sideRow_);

  otherSide_ =
      new SwitchRow("Other side", false, [this](bool on) { apply([on](Json& s) { s["path"]["reversed"] = on; }); });
  otherSide_->setObjectName("textOtherSide");
  card.addRow(otherSide_);

  auto* positionColumn = new QVBoxLayout;
  positionColumn->setSpacing(4);
  positionLabel_ = new QLabel;
  positionLabel_->setObjectName("textPositionLabel");
  positionLabel_->setFont(orvaFont(17));
  positionColumn->addWidget(positionLabel_);
  position_ = new QSlider(Qt::Horizontal);
  position_->setObjectName("textPosition");
  position_->setRange(0, kPositionSteps);
  inspector::passWheelOn(position_);
  position_->setSingleStep(kPositionSteps / 100);  // the arrow keys move it by a hundredth
  position_->setPageStep(kPositionSteps / 10);
  positionColumn->addWidget(position_);
  positionRow_ = padded(positionColumn);
  card.addRow(positionRow_);
  // The text follows the knob with every movement, and one slide of it is
  // one undo step; a key press or a click on the track is a step of its own.
  connect(position_, &QSlider::valueChanged, this, [this](int v) {
    // The slider counts in whole steps while the text stores a fraction: 250 of 1000 steps is sent
    // as 0.25.
    apply([p = static_cast<double>(v) / kPositionSteps](Json& s) { s["path"]["position"] = p; });
  });
  // Holds the state whose undo step is open, or null when no slide is under way. It is shared
  // between the lambdas and not a member, because the one for `destroyed` may run when this object
  // can no longer be used.
  auto sliding = std::make_shared<AppState*>(nullptr);
  connect(position_, &QSlider::sliderPressed, this, [this, sliding] {
    // A second press without a release between them must not open another step, since only one
    // would be closed.
    if (*sliding) return;
    *sliding = &AppScope::read(&owner_);
    (*sliding)->beginStep();
  });
  auto release = [sliding] {
    // The pointer is cleared before the step is ended, so a release followed by the slider's
    // destruction ends the step once.
    if (AppState* app = std::exchange(*sliding, nullptr)) app->endStep();
  };
  connect(position_, &QSlider::sliderReleased, this, release);
  // A knob that goes mid-slide (the shape was deleted) still closes its step.
  connect(position_, &QObject::destroyed, [release] {
    // `destroyed` is emitted from a destructor, and an exception that left it would end the
    // program.
    try {
      release();
    } catch (const std::exception& e) {
      qWarning("Closing the text's slide failed: %s", e.what());
    }
  });

  show(shape);
}

// Gives an empty object when the shape has gone from the view or is not a text, so callers can
// read keys without a check.
Json TextSettings::current() const {
  const Json* shape = shapeById(*AppScope::read(&owner_).view(), id_);
  if (!shape) return Json::object();
  const Json& text = member(*shape, "text");
  return text.is_object() ? text : Json::object();
}

// The callbacks carry only their own new value. The rest is read at the moment of the edit, so a
// change made elsewhere since the row was built isn't overwritten with older settings.
template <class Change>
void TextSettings::apply(Change&& change) {
  // Written out and read back, so that the path travels as a copy of its own.
  Json copy = Json::parse(current().dump());
  change(copy);
  (void)AppScope::read(&owner_).run("setText", Json{{"text", std::move(copy)}});
}

// The comparison is made after `addTextString`, on the form that would be stored. Words that come
// out the same send no command.
void TextSettings::commit() {
  const std::string words = addTextString(box_->toPlainText().toStdString());
  if (words == textOf(current(), "string")) return;
  apply([&words](Json& s) { s["string"] = words; });
}

// The text stores a font name and not a family, so the engine has to turn one into the other
// first. A failed call and an answer that is no string end the same way: nothing is sent, and the
// list, which already shows the user's choice, is set back by `show`.
void TextSettings::pickFamily(int index) {
  if (index < 0) return;
  AppState& app = AppScope::read(&owner_);
  Json font;
  try {
    font = app.engine().call("fontName", Json{{"family", fonts_->itemText(index).toStdString()}});
  } catch (const std::exception& e) {
    qWarning("No font for the family %s: %s", qPrintable(fonts_->itemText(index)), e.what());
  }
  if (font.is_string()) return apply([&font](Json& s) { s["fontName"] = font; });
  // The engine can't use the family: the list goes back to the text's own.
  if (const Json* shape = shapeById(*app.view(), id_)) show(*shape);
}

// A text is straight when it has no `path` key, so going straight removes the key and what it
// held. Choosing the arc replaces the whole path with a fresh one, also when the text was on a
// shape; at size 8 its radius is 32.
void TextSettings::pickLine(TextLine line) {
  switch (line) {
    case TextLine::straight:
      return apply([](Json& s) { s.erase("path"); });
    case TextLine::arc:
      return apply([](Json& s) { s["path"] = newArc(numberOf(s, "size")); });
    // Only "Put text on shape" puts a text on a shape: it needs the shape.
    case TextLine::shape:
      return;
  }
}

// Compares with the words last taken from the view, so typing something and then undoing it by
// hand turns the button off again.
void TextSettings::followBox() { apply_->setEnabled(box_->toPlainText().toStdString() != shownWords_); }

bool TextSettings::eventFilter(QObject* watched, QEvent* event) {
  // Enter breaks the line; Ctrl+Enter submits the text.
  if (watched == box_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The main Enter key and the one on the number pad have different codes. Returning true keeps
    // the key from the box, which would otherwise handle it as well.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      commit();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TextSettings::show(const Json& shape) {
  const Json& text = member(shape, "text");
  const std::string words = textOf(text, "string");
  // The test is against the last words shown, not the box, which may hold unsaved typing. If the
  // view's words are still "A" and the box says "AB", a change of size leaves "AB" in place.
  if (words != shownWords_) {
    shownWords_ = words;
    const QSignalBlocker quiet(box_);
    box_->setPlainText(QString::fromStdString(words));
  }
  // The blocked signal did not reach `followBox`, so the button's state is worked out here.
  followBox();
  fields_->setVisible(hasTextField(words));

  AppState& app = AppScope::read(&owner_);
  // The font name stands in for the family until the engine gives a better answer, so a failed
  // call still leaves something to show.
  std::string family = textOf(text, "fontName");
  try {
    const Json named = app.engine().call("fontFamily", Json{{"font", family}});
    if (named.is_string()) family = named.get<std::string>();
  } catch (const std::exception& e) {
    qWarning("The font family of %s could not be named: %s", family.c_str(), e.what());
  }
  {
    const QSignalBlocker quiet(fonts_);
    fonts_->showFamily(family);
  }
  size_->setValue(numberOf(text, "size"));

  const TextLine line = textLineOf(text);
  const bool onShape = line == TextLine::shape;
  // "On a shape" is a segment only while the text is on one.
  if (line_->segmentCount() != (onShape ? 3 : 2)) line_->setChoices(lineChoices(onShape), lineValue(line));
  else line_->setValue(lineValue(line));

  const Json& path = member(text, "path");
  straightNote_->setVisible(line == TextLine::straight);
  radius_->setVisible(line == TextLine::arc);
  sideRow_->setVisible(line == TextLine::arc);
  otherSide_->setVisible(onShape);
  positionRow_->setVisible(line != TextLine::straight);
  // Path values are read only for the kind of line that uses them; the hidden rows keep their old
  // ones.
  if (line == TextLine::arc) {
    radius_->setValue(numberOf(path, "radius"));
    side_->setValue(member(path, "bottom") == true);
  }
  if (onShape) otherSide_->setValue(member(path, "reversed") == true);
  if (line != TextLine::straight) {
    positionLabel_->setText(QString("Position along the ") + (onShape ? "shape" : "arc"));
    // A stored position outside 0 to 1 puts the knob at the nearer end, and others go to the
    // nearest step: 0.3337 becomes 334.
    const double at = std::clamp(numberOf(path, "position"), 0.0, 1.0);
    // Without the block, moving the knob here would send "setText" from a mere update, with the
    // position rounded to a thousandth.
    const QSignalBlocker quiet(position_);
    position_->setValue(static_cast<int>(std::lround(at * kPositionSteps)));
  }
}
