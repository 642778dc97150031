#pragma once
// A labelled number box that commits on Enter and on losing the focus. It
// never overwrites what the user is typing: a new value from the owner shows
// unless the box has the focus and holds a text the user put there.
// After a commit it shows what the owner then holds, which may differ from
// what was typed.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QFontMetrics;
class QLabel;
class QLineEdit;

class NumberField : public QWidget {
  Q_OBJECT

 public:
  NumberField(const QString& label, double value, const QString& unit, std::optional<double> minimum,
              std::function<void(double)> onChanged, QWidget* parent = nullptr);

  // The owner's new configuration.
  void setValue(double value);
  double value() const { return value_; }
  std::optional<double> minimum() const { return minimum_; }
  QLineEdit* box() const { return box_; }

  // What a commit of `text` does: the text to show and the value to hand to
  // the owner (nothing when the entry is no finite number or equals `value`).
  struct Commit {
    std::string shown;
    std::optional<double> changed;
  };
  static Commit commit(const std::string& text, double value, std::optional<double> minimum);
  // An optional minus, digits, at most one point, digits on one side at least.
  static std::optional<double> parse(const std::string& text);
  // The box is never narrower than the widest number it may have to show:
  // any length on the largest bed with three decimals, with its sign when the
  // field takes negative numbers.
  static int boxWidthFor(const QFontMetrics& metrics, std::optional<double> minimum);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void commitNow();
  void showValue();
  // Puts a text of the field's own into the box; any other text there is
  // the user's.
  void place(const QString& text);

  double value_;
  QString placed_;
  std::optional<double> minimum_;
  std::function<void(double)> onChanged_;
  QLineEdit* box_;
};
