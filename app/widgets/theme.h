#pragma once
// The application's one look: colours by role, text sizes, and the theme set
// on the application at start-up. Every screen takes its colours from here.
#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace OrvaColour {
inline const QColor accent{0xFF, 0x5A, 0x1F};
inline const QColor background{0xF2, 0xF2, 0xF7};
inline const QColor card{Qt::white};
inline const QColor divider{0x3C, 0x3C, 0x43, 0x4A};
inline const QColor secondaryText{0x3C, 0x3C, 0x43, 0x99};
inline const QColor neutralFill{0x78, 0x78, 0x80, 0x1F};
inline const QColor green{0x34, 0xC7, 0x59};  // connected, done, ready
inline const QColor switchOn = green;
inline const QColor switchOff{0xE9, 0xE9, 0xEA};
inline const QColor text{Qt::black};
inline const QColor destructive{0xFF, 0x3B, 0x30};
inline const QColor lightGrey{0xE5, 0xE5, 0xEA};  // "on" toolbar buttons, selected segments
inline const QColor sliderTrack{0xD1, 0xD1, 0xD6};
inline const QColor disabledText{0x3C, 0x3C, 0x43, 0x4D};
inline const QColor grey{0x8E, 0x8E, 0x93};
inline const QColor orange{0xFF, 0x95, 0x00};
inline const QColor yellow{0xFF, 0xCC, 0x00};
inline const QColor blue{0x00, 0x7A, 0xFF};
}  // namespace OrvaColour

// A font of `pixels` logical points and the given weight.
QFont orvaFont(int pixels, QFont::Weight weight = QFont::Normal);

// Palette, fonts and the style sheet of the standard widgets (sliders,
// text boxes, menus) on the whole application. Every label and tool tip shows
// its text as typed: names come from users, drawings and the network, and Qt
// would lay out one that starts with a tag as markup. A label that really
// carries markup (a link) asks for it with setTextFormat(Qt::RichText).
void applyOrvaTheme(QApplication& app);

// A name as the text of a menu entry or button, shown as typed: those read a
// lone "&" as the mark of a keyboard shortcut.
QString asActionText(const QString& name);
