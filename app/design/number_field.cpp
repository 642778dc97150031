#include "design/number_field.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fmt.h"
#include "theme.h"

namespace {
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// The widest value a field must show whole: the largest bed is 10,000 mm,
// so four whole digits and three decimals (or "10000" itself, narrower).
constexpr int kWholeDigits = 4, kDecimals = 3;
// What a line edit keeps beside its text: two points of margin at each side
// and the cursor. Text wider than the rest is scrolled to its end.
constexpr int kLineEditRoom = 6;

// Typing and pasting keep only these characters.
class NumberCharacters : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString&, int&) const override { return Acceptable; }
  void fixup(QString&) const override {}
};
}  // namespace

std::optional<double> NumberField::parse(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t before = 0, after = 0, points = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') (points ? after : before)++;
    else if (c == '.' && points == 0) ++points;
    else return std::nullopt;
  }
  if (before + after == 0) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

NumberField::Commit NumberField::commit(const std::string& text, double value, std::optional<double> minimum) {
  std::string cleaned = trim(text);
  for (char& c : cleaned)
    if (c == ',') c = '.';
  auto number = parse(cleaned);
  if (!number || !std::isfinite(*number)) return {std::isfinite(value) ? fmt(value) : "", std::nullopt};
  double n = *number;
  if (minimum && n < *minimum) n = *minimum;
  if (n == 0) n = 0;  // -0 is 0
  Commit out{fmt(n), std::nullopt};
  if (n != value) out.changed = n;
  return out;
}

int NumberField::boxWidthFor(const QFontMetrics& metrics, std::optional<double> minimum) {
  int digit = 0;
  for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
  int width = (kWholeDigits + kDecimals) * digit + metrics.horizontalAdvance('.');
  width = std::max(width, (kWholeDigits + 1) * digit);
  if (!minimum || *minimum < 0) width += metrics.horizontalAdvance('-');
  return width + kLineEditRoom;
}

NumberField::NumberField(const QString& label, double value, const QString& unit, std::optional<double> minimum,
                         std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), minimum_(minimum), onChanged_(std::move(onChanged)), box_(new QLineEdit) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 16, 6);
  row->setSpacing(0);
  auto* title = new QLabel(label);
  title->setFont(orvaFont(17));
  row->addWidget(title, 3);
  row->addSpacing(8);
  box_->setFont(orvaFont(17));
  box_->setFrame(false);
  box_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  box_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.,\\-\\s]*"), box_));
  box_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  place(QString::fromStdString(std::isfinite(value) ? fmt(value) : ""));
  box_->setStyleSheet("QLineEdit { background: transparent; }");
  box_->setMinimumWidth(boxWidthFor(box_->fontMetrics(), minimum));
  box_->installEventFilter(this);
  row->addWidget(box_, 2);
  row->addSpacing(4);
  auto* units = new QLabel(unit);
  units->setFont(orvaFont(17));
  QPalette grey = units->palette();
  grey.setColor(QPalette::WindowText, OrvaColour::secondaryText);
  units->setPalette(grey);
  row->addWidget(units);
  setMinimumHeight(44);
  connect(box_, &QLineEdit::returnPressed, this, &NumberField::commitNow);
}

bool NumberField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_ && event->type() == QEvent::FocusOut) commitNow();
  return QWidget::eventFilter(watched, event);
}

void NumberField::commitNow() {
  const Commit c = commit(box_->text().toStdString(), value_, minimum_);
  place(QString::fromStdString(c.shown));
  if (!c.changed) return;
  // The committed number is the field's value until the owner, during the
  // change or later, says what it stored instead (the engine may store
  // another number, a rotation of 370 degrees as 10, or refuse it); the box
  // then shows that.
  value_ = *c.changed;
  QPointer<NumberField> self(this);
  if (onChanged_) onChanged_(*c.changed);
  if (self) showValue();
}

void NumberField::setValue(double value) {
  value_ = value;
  // What the user is typing stays until it is committed; otherwise the box
  // shows the value, also while it holds the focus after Enter.
  if (box_->hasFocus() && box_->text() != placed_) return;
  showValue();
}

void NumberField::showValue() { place(QString::fromStdString(std::isfinite(value_) ? fmt(value_) : "")); }

void NumberField::place(const QString& text) {
  placed_ = text;
  if (box_->text() != text) box_->setText(text);
}
