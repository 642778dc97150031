#pragma once
// What the inspector's sections share of the look: the layer colour, the
// icons of their rows (SVG drawings) and the small grey texts.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>

#include "json.h"
#include "view_access.h"

class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

namespace inspector {

enum class Icon {
  sliders,          // "Lasers and rotary…"
  arrowDownCircle,  // "Read from laser"
  leftRight,        // "Two-way engraving offset…"
  duplicate,        // two overlapping squares with a plus
  trash,
  pencilCircle,  // the current layer's mark
  chevronDown,
  chevronRight,
  plus,
  book,  // the Materials menu, "Save as a material…"
  save,  // "Save these settings…"
  bolt,  // "Preview and send the test"
};

// The sections read their views through the one set of view accessors.
using ::member;
using ::numberOf;
using ::textOf;

// An engine text (UTF-8) as a label's text.
inline QString text(const std::string& s) { return QString::fromStdString(s); }

// A layer's "colorHex" as an opaque colour; grey #888888 when the text is not
// hexadecimal.
QColor layerColour(const std::string& hex);
// A filled disc of `size` points in the colour, sharp on two-pixel screens.
QPixmap colourDisc(const QColor& colour, int size);

QIcon icon(Icon kind, int size, const QColor& colour);

// A label in the theme's secondary grey.
QLabel* greyLabel(const QString& text, int pixels, QWidget* parent = nullptr);
void setTextColour(QLabel* label, const QColor& colour);

// The inspector's drop-downs: borderless, right-aligned text, no frame. They
// let the wheel scroll the panel (see `passWheelOn`).
QComboBox* dropDown(QWidget* parent = nullptr);

// A control in a scrolling column never takes the wheel: a notch over a
// drop-down or a slider while the user scrolls must not change a value (and
// leave an undo step nobody asked for). The wheel goes on to the widgets
// under the control, so the column scrolls.
void passWheelOn(QWidget* control);

// A borderless 17-point text button in `ink` ("Duplicate", "Remove"), with an
// optional 20-point icon before the label; grey while disabled.
QToolButton* textButton(const QString& label, const QColor& ink, const QIcon& icon = {});

// A button without an icon of its own ("Apply text"), drawn as the panel's
// tile buttons are: accent text on a rounded accent tint, so it reads as a
// button and not as a line of text; grey on grey while disabled.
QToolButton* tintedButton(const QString& label);

}  // namespace inspector
