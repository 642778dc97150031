/*
 * Builds a modal form for a text, a font family and a size, and on "Add" turns the entries into
 * one "addText" command. Its callbacks meet in two shared objects: the values, which the font list
 * and the size field write as the user edits, and a guarded pointer to the text box, which the
 * content builder fills and the action reads. Preferences seed the values before the sheet is
 * shown and are written back only in the action, once the text has passed the blank check.
 */
#include "design/add_text_sheet.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "app_scope.h"
#include "app_state.h"
#include "design/font_list.h"
#include "design/growing_text_box.h"
#include "design/modal_sheet.h"
#include "design/number_field.h"
#include "footnote.h"
#include "group_card.h"
#include "group_row.h"
#include "theme.h"

namespace {
constexpr double kDefaultSize = 10;  // mm
constexpr double kMinimumSize = 0.5;
constexpr int kPreviewPoints = 28;
constexpr int kMaxLines = 4;
constexpr int kTextInset = 16;  // where the rows' labels begin
const char* const kDefaultFamily = "Helvetica";

struct AddTextValues {
  std::string family;
  double size = kDefaultSize;
};

// True for an empty string too. The cast matters: std::isspace is undefined for negative values
// other than EOF, and bytes of non-ASCII UTF-8 text are negative where char is signed.
bool blank(const std::string& s) {
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}
}  // namespace

// Spaces are kept: "\n  Hi\r\n" gives "  Hi". Input of nothing but line breaks ends with a equal
// to b, so the result is empty.
std::string addTextString(const std::string& typed) {
  size_t a = 0, b = typed.size();
  while (a < b && (typed[a] == '\n' || typed[a] == '\r')) ++a;
  while (b > a && (typed[b - 1] == '\n' || typed[b - 1] == '\r')) --b;
  return typed.substr(a, b - a);
}

void showAddTextSheet(QWidget* owner) {
  AppState& state = AppScope::read(owner);
  // The callbacks still use these values after this function has returned, hence the shared
  // ownership.
  auto values = std::make_shared<AddTextValues>();
  values->family = state.prefs().text("text.family").value_or(kDefaultFamily);
  values->size = state.prefs().number("text.size").value_or(kDefaultSize);
  std::vector<std::string> families;
  try {
    const Json list = state.engine().call("families");
    if (list.is_array())
      for (const auto& f : list)
        if (f.is_string()) families.push_back(f.get<std::string>());
  } catch (const std::exception&) {
    // An empty list: the stored family still shows as the hint.
  }
  auto box = std::make_shared<QPointer<QPlainTextEdit>>();
  AppState* app = &state;

  SheetOptions options;
  options.action = "Add";
  options.onAction = [app, values, box] {
    if (!*box) return;
    const std::string text = addTextString((*box)->toPlainText().toStdString());
    if (blank(text)) return;
    app->prefs().set("text.family", values->family);
    app->prefs().set("text.size", jsonNumber(values->size));
    // An answer that is not a string falls back to the default family for this text, while the
    // preference keeps the family that was chosen.
    Json font = app->engine().call("fontName", Json{{"family", values->family}});
    const std::string fontName = font.is_string() ? font.get<std::string>() : kDefaultFamily;
    (void)app->run("addText",
                   Json{{"text", Json{{"string", text}, {"fontName", fontName}, {"size", jsonNumber(values->size)}}}});
  };

  showSheet(
      owner,
      [values, families, box](ModalSheet&) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 12, 0, 0);
        column->setSpacing(8);
        auto* card = new GroupCard;
        auto* text = new QPlainTextEdit;
        text->setObjectName("addTextBox");
        text->setPlaceholderText("Text");
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(orvaFont(17));
        growWithLines(text, kMaxLines);
        *box = text;
        card->addRow(linedUp(text, kTextInset));

        auto* fonts = new FontList;
        fonts->setObjectName("addTextFont");
        fonts->setFamilies(families);
        fonts->showFamily(values->family);
        fonts->setMinimumWidth(220);
        card->addRow(new GroupRow("Font", {}, fonts));

        auto* size =
            new NumberField("Size", values->size, "mm", kMinimumSize, [values](double v) { values->size = v; });
        size->setObjectName("addTextSize");
        card->addRow(size);
        column->addWidget(card);
        column->addWidget(
            new Footnote("Fields: {serial} counts up with each job, {date} is today, and a merged "
                         "spreadsheet's columns go by name, like {name}."));
        auto* preview = new QLabel;
        preview->setObjectName("addTextPreview");
        preview->setContentsMargins(16, 16, 16, 16);
        preview->setWordWrap(true);
        // Drawn at a fixed pixel size, so the preview shows the family and the wording but not the
        // size in mm.
        auto showPreview = [preview, text, values] {
          QFont f(QString::fromStdString(values->family));
          f.setPixelSize(kPreviewPoints);
          preview->setFont(f);
          preview->setText(text->toPlainText());
          preview->setVisible(!text->toPlainText().isEmpty());
        };
        showPreview();
        column->addWidget(preview);
        QObject::connect(text, &QPlainTextEdit::textChanged, text, showPreview);
        // Connected after showFamily, so filling the list cannot overwrite the stored family. An
        // empty name is ignored and the last family stays.
        QObject::connect(fonts, &QComboBox::currentTextChanged, fonts, [values, showPreview](const QString& f) {
          if (f.isEmpty()) return;
          values->family = f.toStdString();
          showPreview();
        });
        // Focus waits for the event loop because the body has not reached the sheet yet. With the
        // box as context, the call is dropped if the box is destroyed first.
        QTimer::singleShot(0, text, [text] { text->setFocus(); });
        return body;
      },
      "Add Text", options);
}
