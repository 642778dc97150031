/*
 * Shows a modal form for naming a set of layer settings and stores what was typed as a material
 * preset. The sheet's build callback creates the widgets and leaves pointers to them in a shared
 * Fields; the submit callback reads the text through those pointers, so it has nothing to save
 * until the body is built. materialPreset makes the stored record and materialSettingRows formats
 * the same settings for display, both without touching a widget. A save that throws puts its
 * message above the fields and keeps the sheet open.
 */
#include "design/save_material_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "app_scope.h"
#include "app_state.h"
#include "design/growing_text_box.h"
#include "design/layer_labels.h"
#include "design/modal_sheet.h"
#include "fmt.h"
#include "group_card.h"
#include "group_row.h"
#include "panel_style.h"
#include "section_header.h"
#include "theme.h"
#include "view_access.h"

namespace {
constexpr int kNoteLines = 4;
// Where the typed words of every field begin and end, as the labels of the
// settings card below: a line edit keeps 2 points of its own beside its
// text margins.
constexpr int kTextInset = 16;
constexpr int kLineEditOwn = 2;

// Shared by the submit and build callbacks, the first of which is made before any widget exists. A
// QPointer turns null when its widget is deleted, so a late submit finds null and not a dangling
// address.
struct Fields {
  QPointer<QLineEdit> material, use;
  QPointer<QPlainTextEdit> notes;
  QPointer<QLabel> problem;
};

QLineEdit* lineField(const QString& hint, const QString& text) {
  auto* f = new QLineEdit(text);
  f->setPlaceholderText(hint);
  f->setFrame(false);
  f->setFont(orvaFont(17));
  // 16 - 2 = 14 points of margin at each side, plus the 2 the line edit adds, put the words at 16.
  f->setTextMargins(kTextInset - kLineEditOwn, 10, kTextInset - kLineEditOwn, 10);
  return f;
}

// A borderless box that grows from one line up to `lines`.
QPlainTextEdit* notesField(const QString& hint, int lines) {
  auto* f = new QPlainTextEdit;
  f->setPlaceholderText(hint);
  f->setFrameShape(QFrame::NoFrame);
  f->setFont(orvaFont(17));
  f->document()->setDocumentMargin(12);  // as far below the divider as the one-line fields' words
  growWithLines(f, lines);
  return f;
}

QString unitText(double v, const char* unit) { return QString::fromStdString(withUnit(fmt(v), unit)); }
}  // namespace

std::optional<Json> materialPreset(const QString& material, const QString& use, const QString& notes,
                                   const Json& settings) {
  const QString name = material.trimmed();
  // Blank is judged after trimming: "  " gives nothing, while " Birch " is stored as "Birch". An
  // empty use or empty notes do not stop the save.
  if (name.isEmpty()) return std::nullopt;
  return Json{{"id", AppState::newId()},
              {"material", name.toStdString()},
              {"purpose", use.trimmed().toStdString()},
              {"settings", settings},
              {"notes", notes.toStdString()}};
}

std::vector<std::pair<QString, QString>> materialSettingRows(const Json& s) {
  const std::string mode = textOf(s, "mode");
  std::vector<std::pair<QString, QString>> rows{
      {"Mode", QString::fromStdString(labelIn(modeChoices(), mode))},
      {"Speed", unitText(numberOf(s, "speed"), "mm/min")},
      {"Power", unitText(numberOf(s, "power"), "%")},
      {"Passes", QString::fromStdString(member(s, "passes").dump())},
  };
  // Line mode has no interval row, and an offset of 0 or less is left out too: line mode with
  // offset 0 gives four rows, another mode with offset 0.1 gives six.
  if (mode != "line") rows.emplace_back("Line interval", unitText(numberOf(s, "interval"), "mm"));
  if (numberOf(s, "orvaOffset") > 0) rows.emplace_back("Orva offset", unitText(numberOf(s, "orvaOffset"), "mm"));
  return rows;
}

void showSaveMaterialSheet(QWidget* owner, const Json& settings, const QString& use) {
  AppState& app = AppScope::read(owner);
  auto fields = std::make_shared<Fields>();
  SheetOptions options;
  options.action = "Save";
  // Holds its own copy of the settings, as the build callback does, so what is stored matches the
  // grey rows even if the layer changes while the sheet is open. The app state is held by
  // reference and must outlive the sheet.
  options.onSubmit = [&app, fields, settings] {
    if (!fields->material) return true;
    auto preset = materialPreset(fields->material->text(), fields->use->text(), fields->notes->toPlainText(), settings);
    if (!preset) return true;  // a blank material saves nothing
    try {
      // The preset can be moved from even if this throws: the next try builds another from the
      // fields, with a newly requested id.
      app.saveMaterial(std::move(*preset));
      return true;
    } catch (const std::exception& e) {
      // The sheet stays, with what was typed, so the user can fix the file and try again.
      fields->problem->setText(QString::fromUtf8(e.what()));
      fields->problem->show();
      return false;
    }
  };
  ModalSheet* sheet = showSheet(
      owner,
      [fields, settings, use](ModalSheet&) -> QWidget* {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(0);
        auto* problem = new QLabel;
        problem->setObjectName("saveMaterialProblem");
        problem->setWordWrap(true);
        problem->setFont(orvaFont(15));
        problem->setContentsMargins(16, 0, 16, 8);
        inspector::setTextColour(problem, OrvaColour::destructive);
        // A hidden label takes no room in the column, so the card sits at the top until a save
        // fails.
        problem->hide();
        column->addWidget(problem);
        auto* card = new GroupCard;
        auto* material = lineField("Material, e.g. 3 mm birch ply", {});
        material->setObjectName("materialName");
        auto* purpose = lineField("Use, e.g. Cut or Engrave", use);
        purpose->setObjectName("materialUse");
        auto* notes = notesField("Notes", kNoteLines);
        notes->setObjectName("materialNotes");
        card->addRow(material);
        card->addRow(purpose);
        card->addRow(linedUp(notes, kTextInset));
        column->addWidget(card);
        column->addWidget(new SectionHeader("Settings"));
        auto* values = new GroupCard;
        values->setObjectName("materialSettings");
        for (const auto& [title, value] : materialSettingRows(settings)) {
          auto* grey = inspector::greyLabel(value, 17);
          values->addRow(new GroupRow(title, {}, grey));
        }
        column->addWidget(values);
        *fields = Fields{material, purpose, notes, problem};
        return body;
      },
      "Save material", options);
  sheet->setObjectName("saveMaterialSheet");
}
