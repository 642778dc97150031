/*
 * Edits the design's text variables: the serial number with its step and digits, and the rows
 * merged in from a CSV file. Controls don't keep these values themselves; each edit goes through
 * set(), which sends the full set of variables with the changed keys replaced, and refresh() fills
 * the controls from the view. Loading a file goes another way: merge() sends its bytes with the
 * "merge" command and reports the outcome in message_. refresh() leaves that label alone, so the
 * report stays until the next file is read.
 */
#include "design/inspector/text_fields_section.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app_scope.h"
#include "app_state.h"
#include "design/action_row.h"
#include "design/design_menus.h"
#include "design/number_field.h"
#include "design/number_pair.h"
#include "design/stepper_row.h"
#include "fmt.h"
#include "footnote.h"
#include "glyphs.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"

namespace {
// The upper limit serialChange() puts on "Digits".
constexpr double kMaxDigits = 12;
constexpr int kMessagePixels = 12;

FileTypeGroup csvGroup() { return {"CSV", {"csv", "txt"}}; }

// A whole-number variable of the view; a fraction is cut off.
long long whole(const Json& variables, const char* key) {
  // Converting NaN or infinity to an integer is undefined in C++, so a value that isn't finite
  // counts as 0. Truncation goes towards zero: 2.7 gives 2 and -2.7 gives -2.
  const double v = numberOf(variables, key);
  return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0;
}

QIcon tableIcon(const QColor& colour) {
  return paintedIcon(20, [colour](QPainter& p) {
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
    p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
    p.drawLine(QPointF(3, 14.5), QPointF(21, 14.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(9.5, 19.5));
  });
}

QIcon minusIcon(const QColor& colour) {
  return paintedIcon(20, [colour](QPainter& p) {
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
  });
}

QToolButton* iconButton(const QIcon& icon, const char* name) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setIcon(icon);
  b->setIconSize(QSize(20, 20));
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet("QToolButton { border: none; background: transparent; padding: 4px; }");
  return b;
}

}  // namespace

// Turns a typed number into a change with a single key. The serial is only rounded, so 2.5 becomes
// 3 and -2.5 becomes -3. The step is at least 1, so 0 or -4 becomes 1; the digits stay within 0 to
// 12, so 15 becomes 12.
Json serialChange(SerialField field, double v) {
  const double n = std::round(v);  // halves away from zero
  switch (field) {
    case SerialField::serial:
      return Json{{"serial", jsonNumber(n)}};
    case SerialField::step:
      return Json{{"serialStep", jsonNumber(std::max(1.0, n))}};
    case SerialField::digits:
      return Json{{"serialDigits", jsonNumber(std::clamp(n, 0.0, kMaxDigits))}};
  }
  return Json::object();
}

// A refusal is passed on as it is. A merge that was accepted still gets a message if the variables
// hold no rows afterwards, and no value means there is nothing to report.
std::optional<std::string> mergeMessage(const std::optional<std::string>& refusal, const Json& variables) {
  if (refusal) return refusal;
  if (!listOr(variables, "mergeRows").empty()) return std::nullopt;
  return std::string(kNoRows);
}

TextFieldsSection::TextFieldsSection(QWidget* parent) : QWidget(parent) {
  setObjectName("textFields");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new SectionHeader("Text fields"));
  auto* card = new GroupCard;
  column->addWidget(card);

  // The callback reads serial_ when a number is committed, not when the lambda is made, so it may
  // name the field that is still being built.
  serial_ = new NumberField("Next {serial}", 0, {}, std::nullopt,
                            [this](double v) { setWhole(serial_, SerialField::serial, v); });
  serial_->setObjectName("serial");
  minus_ = iconButton(minusIcon(OrvaColour::accent), "serialMinus");
  plus_ = iconButton(inspector::icon(inspector::Icon::plus, 20, OrvaColour::accent), "serialPlus");
  // Reads the serial afresh at each click, so repeated clicks add up. The buttons move it by
  // exactly 1, whatever "Count by" says.
  auto step = [this](int by) {
    const Json& variables = member(*AppScope::read(this).view(), "variables");
    set(Json{{"serial", whole(variables, "serial") + by}});
  };
  connect(minus_, &QToolButton::clicked, this, [step] { step(-1); });
  connect(plus_, &QToolButton::clicked, this, [step] { step(1); });
  auto* serialRow = new QWidget;
  auto* serialLine = new QHBoxLayout(serialRow);
  serialLine->setContentsMargins(0, 0, 12, 0);
  serialLine->setSpacing(0);
  serialLine->addWidget(serial_, 1);
  serialLine->addWidget(minus_);
  serialLine->addWidget(plus_);
  card->addRow(serialRow);

  step_ = new NumberField("Count by", 1, {}, std::nullopt, [this](double v) { setWhole(step_, SerialField::step, v); });
  step_->setObjectName("serialStep");
  digits_ =
      new NumberField("Digits", 0, {}, std::nullopt, [this](double v) { setWhole(digits_, SerialField::digits, v); });
  digits_->setObjectName("serialDigits");
  card->addRow(new NumberPair(step_, digits_));

  mergeAction_ = new ActionRow(tableIcon(OrvaColour::accent), "Merge a spreadsheet (CSV)\u2026", [this] { merge(); });
  mergeAction_->setObjectName("mergeSpreadsheet");
  card->addRow(mergeAction_);

  count_ = inspector::greyLabel({}, 17);
  count_->setObjectName("mergeCount");
  merged_ = new GroupRow("Merge", {}, count_);
  merged_->setObjectName("merged");
  card->addRow(merged_);
  // The stepper's value is the row index counted from 0, as stored in "row"; its title counts from
  // 1. The bounds given here are placeholders until refresh() knows the number of rows.
  row_ = new StepperRow("Next row: 1", 0, 0, 0, [this](int v) { set(Json{{"row", v}}); });
  row_->setObjectName("mergeRow");
  card->addRow(row_);
  columns_ = inspector::greyLabel({}, 13);
  columns_->setObjectName("mergeColumns");
  columns_->setWordWrap(true);
  columns_->setContentsMargins(16, 8, 16, 8);
  card->addRow(columns_);
  buttons_ = new QWidget;
  auto* buttonLine = new QHBoxLayout(buttons_);
  buttonLine->setContentsMargins(16, 6, 16, 6);
  another_ = inspector::textButton("Choose another\u2026", OrvaColour::accent);
  another_->setObjectName("chooseAnother");
  remove_ = inspector::textButton("Remove", OrvaColour::destructive);
  remove_->setObjectName("removeMerge");
  buttonLine->addWidget(another_);
  buttonLine->addStretch(1);
  buttonLine->addWidget(remove_);
  card->addRow(buttons_);
  connect(another_, &QToolButton::clicked, this, &TextFieldsSection::merge);
  // Clears the name, headers, rows and position in one change, so no view shows headers without
  // their rows. Empty "mergeRows" is what makes refresh() bring the merge action back.
  connect(remove_, &QToolButton::clicked, this, [this] {
    set(Json{{"mergeName", nullptr}, {"mergeHeaders", Json::array()}, {"mergeRows", Json::array()}, {"row", 0}});
  });

  message_ = new QLabel;
  message_->setObjectName("mergeMessage");
  message_->setFont(orvaFont(kMessagePixels));
  message_->setWordWrap(true);
  message_->setContentsMargins(16, 8, 16, 8);
  inspector::setTextColour(message_, OrvaColour::destructive);
  // Hidden until a merge has something to say; message() takes a hidden label to mean no message.
  message_->hide();
  card->addRow(message_);

  column->addWidget(
      new Footnote("Each time you send a job to the laser, {serial} counts up and the merge moves to the "
                   "next row."));
  // Follows the state from here on; the first fill is done by hand, once all the controls exist.
  AppScope::of(this);
  refresh();
}

// isHidden() looks at the label's own flag. isVisible() would also be false while the panel around
// it isn't on screen, and the message would be lost to the caller.
QString TextFieldsSection::message() const { return message_->isHidden() ? QString() : message_->text(); }

// Starts from the current variables, because the command is sent the whole object: a key left out
// of it would not be passed on. If the view has no such object, the change alone is sent.
void TextFieldsSection::set(const Json& change) {
  AppState& app = AppScope::read(this);
  const Json& current = member(*app.view(), "variables");
  Json variables = current.is_object() ? current : Json::object();
  for (auto it = change.begin(); it != change.end(); ++it) variables[it.key()] = it.value();
  (void)app.run("variables", Json{{"variables", std::move(variables)}});
}

void TextFieldsSection::setWhole(NumberField* field, SerialField key, double v) {
  // serialChange() gives exactly one key for each SerialField, which the use of begin() below
  // relies on.
  const Json change = serialChange(key, v);
  set(change);
  // The box shows what was set: 0 typed into "Count by" sets 1, and the view
  // that comes back may hold the same 1 as before, which the field would not
  // write over the 0 still in the box.
  const Json& sent = change.begin().value();
  field->box()->setText(QString::fromStdString(fmt(sent.get<double>())));
}

void TextFieldsSection::merge() {
  const auto path = designFiles::dialogs().openFile(this, csvGroup());
  // Cancelling the dialog leaves the earlier message standing.
  if (!path) return;
  const QFileInfo info(*path);
  std::optional<std::string> said;
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    said = QString("Can't read %1: %2.").arg(info.fileName(), file.errorString()).toStdString();
  } else {
    // The file is sent undecoded. Base64 lets bytes in any text encoding travel inside a JSON
    // string.
    const QByteArray bytes = file.readAll();
    AppState& app = AppScope::read(this);
    // The reply decides the message: a merge of the same file again changes
    // nothing in the view, and still worked.
    const auto refusal =
        app.run("merge", Json{{"data", bytes.toBase64().toStdString()}, {"name", info.fileName().toStdString()}});
    // Fetches the view again after the command, so that the rows counted are those the merge has
    // just produced.
    said = mergeMessage(refusal, member(*app.view(), "variables"));
  }
  message_->setText(said ? QString::fromStdString(*said) : QString());
  message_->setVisible(said.has_value());
}

void TextFieldsSection::refresh() {
  const Json& variables = member(*AppScope::read(this).view(), "variables");
  serial_->setValue(static_cast<double>(whole(variables, "serial")));
  // A missing step shows as 1, the smallest value serialChange() lets through, and not as 0.
  step_->setValue(numberOf(variables, "serialStep", 1));
  digits_->setValue(numberOf(variables, "serialDigits"));

  const Json& rows = listOr(variables, "mergeRows");
  const long long n = static_cast<long long>(rows.size());
  const bool merged = n > 0;
  // Either the merge action or the four rows about the merged file are showing, never both.
  mergeAction_->setVisible(!merged);
  merged_->setVisible(merged);
  row_->setVisible(merged);
  columns_->setVisible(merged);
  buttons_->setVisible(merged);
  // The hidden rows keep their old texts; they are written again before they matter, on the
  // refresh that shows them.
  if (!merged) return;
  // A negative position counts as the first row.
  const long long row = std::max(0LL, whole(variables, "row"));
  const Json& name = member(variables, "mergeName");
  merged_->setTitle(name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString("Merge"));
  // The position may run past the end. With 5 rows, position 2 reads "row 3 of 5" and position 5
  // reads "all 5 rows used".
  count_->setText(row < n ? QString("row %1 of %2").arg(row + 1).arg(n) : QString("all %1 rows used").arg(n));
  row_->setBounds(0, static_cast<int>(n - 1));
  // The title stops at the last row: with 5 rows and position 5, min(6, 5) gives "Next row: 5".
  row_->setValue(QString("Next row: %1").arg(std::min(row + 1, n)), static_cast<int>(row));
  QStringList names;
  // Headers are shown in braces, the same form as {serial}; an entry that isn't a string is left
  // out.
  for (const auto& h : listOr(variables, "mergeHeaders"))
    if (h.is_string()) names << "{" + QString::fromStdString(h.get<std::string>()) + "}";
  columns_->setText("Columns: " + names.join(' '));
}
