/*
 * Gives the whole application its look in one call: a filter that settles the format of labels,
 * then the style, base font, palette and style sheet. Separate helpers derive a font from the
 * application's own and escape names for menus and buttons. The filter works on labels as they are
 * polished, so it also covers those created long after the call.
 */
#include "theme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>

namespace {
constexpr const char* kPlainTextLabels = "orvaPlainTextLabels";

// Turns each label that has not chosen a format to plain text as it is first
// polished, before it is laid out or shown. Tool tips are labels too (Qt's own
// tip label), so they follow without a rule of their own.
class PlainTextLabels : public QObject {
 public:
  explicit PlainTextLabels(QObject* parent) : QObject(parent) { setObjectName(kPlainTextLabels); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // AutoText is a label's default, so a format chosen before polishing, such as RichText for a
    // link, stays as it is.
    if (event->type() == QEvent::Polish)
      if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
    // False lets the event go on to its widget; true would swallow it.
    return false;
  }
};
}  // namespace

// "Cut & mark" becomes "Cut && mark", which is drawn with one ampersand. Apply it once only, since
// a second pass would double them again.
QString asActionText(const QString& name) {
  QString out = name;
  return out.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QFont orvaFont(int pixels, QFont::Weight weight) {
  QFont f = QApplication::font();
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

void applyOrvaTheme(QApplication& app) {
  // Finding the filter by its object name keeps a repeated call from installing a second one. The
  // application owns it as its parent.
  if (!app.findChild<QObject*>(kPlainTextLabels, Qt::FindDirectChildrenOnly))
    app.installEventFilter(new PlainTextLabels(&app));
  app.setStyle("Fusion");  // the same widgets on every desktop
  QFont base = app.font();
  base.setPixelSize(15);
  app.setFont(base);

  // Roles not set here keep their present colours. Setting a role without a group covers active,
  // inactive and disabled widgets alike.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, OrvaColour::background);
  p.setColor(QPalette::Base, OrvaColour::card);
  p.setColor(QPalette::AlternateBase, OrvaColour::background);
  p.setColor(QPalette::Button, OrvaColour::card);
  p.setColor(QPalette::WindowText, OrvaColour::text);
  p.setColor(QPalette::Text, OrvaColour::text);
  p.setColor(QPalette::ButtonText, OrvaColour::text);
  p.setColor(QPalette::Highlight, OrvaColour::accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, OrvaColour::accent);
  p.setColor(QPalette::PlaceholderText, OrvaColour::secondaryText);
  p.setColor(QPalette::ToolTipBase, OrvaColour::card);
  p.setColor(QPalette::ToolTipText, OrvaColour::text);
  app.setPalette(p);

  // The handle's margin of -9px lets it overhang the groove equally on both sides: 4 + 9 + 9 = 22.
  // name() drops alpha, which costs nothing here as both colours are opaque.
  app.setStyleSheet(
      QStringLiteral(
          "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
          "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
          "QSlider::handle:horizontal { width: 22px; height: 22px; margin: -9px 0; border-radius: 11px;"
          "  background: white; border: 1px solid rgba(0,0,0,0.12); }"
          "QMenu { background: white; border: 1px solid rgba(60,60,67,0.18); border-radius: 10px; padding: 6px; }"
          "QMenu::item { padding: 6px 18px; border-radius: 6px; font-size: 15px; }"
          "QMenu::item:selected { background: rgba(120,120,128,0.12); color: black; }"
          "QMenu::separator { height: 1px; background: rgba(60,60,67,0.29); margin: 8px 8px 7px 8px; }"
          "QToolTip { background: white; color: black; border: 1px solid rgba(60,60,67,0.29); padding: 4px; }"
          "QScrollArea { background: transparent; border: none; }")
          .arg(OrvaColour::sliderTrack.name(), OrvaColour::accent.name()));
}
