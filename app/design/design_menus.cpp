/*
 * Turns the design tab's menu choices into dialogs, engine commands and files. The two builders
 * wrap MenuRow widgets in actions; a tap on a row closes its menu and triggers the action, whose
 * slot usually picks a file through `dialogs()` and runs a named command on the application state.
 * A command's refusal comes back as a value and an error as an exception, which `guarded` turns
 * into the screen's problem box. Once built, the entries go through `addMenuEntries`, which moves
 * their rows into a scrolling list when the menu would be too tall.
 */
#include "design/design_menus.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app_scope.h"
#include "app_state.h"
#include "design/add_text_sheet.h"
#include "design/camera_calibration_sheet.h"
#include "design/camera_calibrations.h"
#include "design/camera_underlay.h"
#include "design/design_controller.h"
#include "design/design_scope.h"
#include "design/design_screen.h"
#include "design/material_test_sheet.h"
#include "engine.h"
#include "laser/laser_controller.h"
#include "svg_icon.h"
#include "theme.h"

namespace designFiles {

FileTypeGroup svgGroup() { return {"SVG", {"svg"}}; }
FileTypeGroup dxfGroup() { return {"DXF", {"dxf"}}; }
FileTypeGroup pdfGroup() { return {"PDF", {"pdf"}}; }
FileTypeGroup picturesGroup() {
  // "svg" and "pdf" are offered here as well because `importImage` sends those two to
  // "importDrawing" instead of "addImage".
  return {"Pictures", {"png", "jpg", "jpeg", "gif", "tif", "tiff", "webp", "bmp", "svg", "pdf"}};
}
FileTypeGroup designGroup() { return {"Orva design", {"orva"}}; }

std::string importName(const QString& path) {
  // Both separators count, so a Windows path names the same file here.
  QString base = path;
  // An absent separator gives -1, so the larger index is the last separator of either sort, or -1
  // for a bare file name.
  const qsizetype slash = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
  if (slash >= 0) base = base.mid(slash + 1);
  // The folders are cut off first, so a dot in a folder name does not count: "v1.2/logo" stays
  // "logo".
  const qsizetype dot = base.lastIndexOf('.');
  if (dot >= 0) base.truncate(dot);
  return base.toStdString();
}

std::optional<std::string> drawingKindOfImage(const QString& path) {
  QString base = path;
  const qsizetype slash = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
  if (slash >= 0) base = base.mid(slash + 1);
  const qsizetype dot = base.lastIndexOf('.');
  // A name without a dot is compared whole, so a file called just "PDF" counts as a pdf. Lower
  // case lets "Logo.SVG" match too.
  const QString ext = dot >= 0 ? base.mid(dot + 1).toLower() : base.toLower();
  if (ext == "svg" || ext == "pdf") return ext.toStdString();
  return std::nullopt;
}

QString filterOf(const FileTypeGroup& group) {
  QStringList patterns;
  // Qt splits the patterns in the parentheses at spaces, so "png" and "jpg" under "Pictures"
  // become "Pictures (*.png *.jpg)".
  for (const QString& e : group.extensions) patterns << "*." + e;
  return QString("%1 (%2)").arg(group.label, patterns.join(' '));
}

Dialogs& dialogs() {
  // One set for the whole process, handed out by reference: a function replaced in it serves every
  // later call.
  static Dialogs d{
      [](QWidget* owner, const FileTypeGroup& group) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(owner, {}, {}, filterOf(group));
        // Qt returns an empty path when the user cancels. It becomes nullopt, on which the callers
        // return without a message.
        if (path.isEmpty()) return std::nullopt;
        return path;
      },
      [](QWidget* owner, const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(owner, {}, suggested);
        if (path.isEmpty()) return std::nullopt;
        return path;
      },
      [](const QUrl& url) { QDesktopServices::openUrl(url); },
  };
  return d;
}

std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);  // a temporary beside the target, renamed over it on commit
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // A short write counts as a failure. The reason is taken before the temporary is thrown away.
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  // The target changes only here. Data still buffered is flushed first, so an error such as a full
  // disk may show up only now, with the old file still in place.
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

}  // namespace designFiles

namespace {
using designFiles::dialogs;

// The bytes the system knows the file by, not a UTF-8 rendering of them.
Json fileData(const QString& path) { return engineFileData(QFile::encodeName(path).toStdString()); }

void importDrawing(DesignScreen& screen, const std::string& kind) {
  // Any kind other than "svg" and "dxf" gets the PDF filter, so a new kind needs its own branch
  // here.
  const auto group = kind == "svg"   ? designFiles::svgGroup()
                     : kind == "dxf" ? designFiles::dxfGroup()
                                     : designFiles::pdfGroup();
  const auto path = dialogs().openFile(&screen, group);
  if (!path) return;
  AppState& state = AppScope::read(&screen);
  const auto refused = state.run(
      "importDrawing", Json{{"kind", kind}, {"data", fileData(*path)}, {"name", designFiles::importName(*path)}});
  // A refusal ends the import before the tool changes and before a result is looked at.
  if (refused) return screen.problem(QString::fromStdString(*refused));
  screen.controller().setTool(DesignTool::select);
  const Json& result = state.result();
  // Both messages are optional and independent: a drawing that went in may still bring a notice, a
  // problem or both, and each gets its own box.
  if (!result.is_object()) return;
  if (auto notice = result.find("notice"); notice != result.end() && notice->is_string())
    screen.notice(QString::fromStdString(notice->get<std::string>()));
  if (auto problem = result.find("problem"); problem != result.end() && problem->is_string())
    screen.problem(QString::fromStdString(problem->get<std::string>()));
}

void importImage(DesignScreen& screen) {
  const auto path = dialogs().openFile(&screen, designFiles::picturesGroup());
  if (!path) return;
  AppState& state = AppScope::read(&screen);
  const std::string name = designFiles::importName(*path);
  // The extension decides, not the content: "plan.pdf" goes in as a drawing and "plan.png" as a
  // picture.
  if (auto kind = designFiles::drawingKindOfImage(*path)) {
    if (auto refused = state.run("importDrawing", Json{{"kind", *kind}, {"data", fileData(*path)}, {"name", name}}))
      screen.problem(QString::fromStdString(*refused));
    return;
  }
  if (auto refused = state.run("addImage", Json{{"data", fileData(*path)}, {"name", name}}))
    screen.problem(QString::fromStdString(*refused));
  screen.controller().setTool(DesignTool::select);
}

void openDesign(DesignScreen& screen) {
  const auto path = dialogs().openFile(&screen, designFiles::designGroup());
  if (!path) return;
  // The file's bytes go to the engine as they are; it decides whether they are a design, and a
  // refusal is shown like that of an import.
  if (auto refused = AppScope::read(&screen).run("replaceDesign", Json{{"data", fileData(*path)}}))
    screen.problem(QString::fromStdString(*refused));
}

void saveDesign(DesignScreen& screen) {
  const auto path = dialogs().saveFile(&screen, designFiles::kSuggestedName);
  if (!path) return;
  std::string text;
  // The text is complete before the file is touched, so an engine error returns here with the
  // chosen file unchanged.
  try {
    text = AppScope::read(&screen).engine().call("design").dump();
  } catch (const std::exception& e) {
    return screen.problem(QString::fromUtf8(e.what()));
  }
  if (auto reason = designFiles::writeWhole(*path, QByteArray::fromStdString(text)))
    screen.problem(QString("Orva couldn't save the design as %1: %2").arg(*path, *reason));
}

void openLink(DesignScreen& screen) {
  const auto address = AppScope::read(&screen).prefs().text(designFiles::kSetupGuidePref);
  // An address stored in the preferences takes precedence over the built-in one.
  dialogs().openUrl(QUrl(QString::fromStdString(address.value_or(designFiles::kSetupGuide))));
}

// Every menu action reports its failures; nothing may leave the slot.
template <class F>
void guarded(DesignScreen& screen, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    screen.problem(QString::fromUtf8(e.what()));
  }
}

QAction* item(QObject* owner, MenuRow::Icon icon, const QString& label, bool enabled, std::function<void()> run,
              bool destructive = false) {
  // Ownership runs owner, action, row: a QWidgetAction deletes its default widget, so deleting
  // `owner` clears the whole entry.
  auto* action = new QWidgetAction(owner);
  action->setText(label);
  action->setEnabled(enabled);
  auto* row = new MenuRow(icon, label, destructive, action);
  // Both need the flag: a disabled action ignores `trigger()`, while the row's own state drives
  // its pale colours and keeps the mouse from it.
  row->setEnabled(enabled);
  action->setDefaultWidget(row);
  // `owner` is the connection's context, so the slot cannot run after it is destroyed.
  QObject::connect(action, &QAction::triggered, owner, [run = std::move(run)] { run(); });
  return action;
}

// A menu draws a widget action's own widget, but no widget for a separator:
// the divider is a plain separator, 16 high by the theme's menu style.
QAction* divider(QObject* owner) {
  auto* action = new QAction(owner);
  action->setSeparator(true);
  return action;
}

// Each row icon's drawing among the resources (on an 18-unit grid, the icon's
// size), in the order of MenuRow::Icon.
constexpr const char* kIconDrawings[] = {"text",        "scribble",  "squares", "page",   "photo", "trash",
                                         "checkCircle", "duplicate", "grid",    "camera", "scope", "folder",
                                         "tray",        "question",  "fit",     "sidebar"};
// `sidebar` is the last icon, number 15, so the table must hold 16 names. Only the count is
// checked: names in the wrong order still build, and draw the wrong icons.
static_assert(std::size(kIconDrawings) == static_cast<size_t>(MenuRow::sidebar) + 1);
}  // namespace

MenuRow::MenuRow(Icon icon, const QString& label, bool destructive, QAction* action, QWidget* parent)
    : Tappable(parent), icon_(icon), label_(label), destructive_(destructive), action_(action) {
  setOnTap([this] {
    // The menu closes first, so that a dialog the action opens is not under it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* menu = qobject_cast<QMenu*>(w)) {
        // The nearest menu above is looked for step by step because the row is not always its
        // direct child: in the scrolling list, the column and the scroll area lie between them.
        menu->close();
        break;
      }
    if (action_) action_->trigger();
  });
  unsetCursor();  // a menu's rows keep the menu's pointer
  setFixedHeight(48);
  setMinimumWidth(240);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
}

// Keep this in step with the fixed height and minimum width set in the constructor:
// `addMenuEntries` sizes its list from it.
QSize MenuRow::sizeHint() const { return {240, 48}; }

void MenuRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (isEnabled() && underMouse()) p.fillRect(rect(), OrvaColour::lightGrey);
  QColor colour = destructive_ ? OrvaColour::destructive : OrvaColour::text;
  // The icon and the label share this colour, so both fade together.
  if (!isEnabled()) colour.setAlphaF(0.3);
  constexpr int kInset = 16, kIcon = 18, kGap = 12;
  paintSvgIcon(p, QString("menu/") + kIconDrawings[icon_], QRectF(kInset, (height() - kIcon) / 2.0, kIcon, kIcon),
               colour);
  p.setPen(colour);
  p.setFont(orvaFont(15));
  // The label starts at 16 + 18 + 12 = 46 and, in a row 240 wide, has 240 - 32 - 18 - 12 = 178
  // points; longer text is clipped.
  p.drawText(QRect(kInset + kIcon + kGap, 0, width() - kInset * 2 - kIcon - kGap, height()),
             Qt::AlignVCenter | Qt::AlignLeft, label_);
}

QList<QAction*> buildAddMenu(DesignScreen& screen, QObject* owner) {
  // The slots keep this plain pointer, so `owner` must not outlive the screen. `DesignScreen`
  // makes it a child of itself and replaces it each time a menu is asked for.
  DesignScreen* s = &screen;
  return {
      item(owner, MenuRow::text, "Text…", true, [s] { guarded(*s, [s] { showAddTextSheet(s); }); }),
      item(owner, MenuRow::scribble, "SVG File…", true, [s] { guarded(*s, [s] { importDrawing(*s, "svg"); }); }),
      item(owner, MenuRow::squares, "DXF File…", true, [s] { guarded(*s, [s] { importDrawing(*s, "dxf"); }); }),
      item(owner, MenuRow::page, "PDF File…", true, [s] { guarded(*s, [s] { importDrawing(*s, "pdf"); }); }),
      item(owner, MenuRow::photo, "Image File…", true, [s] { guarded(*s, [s] { importImage(*s); }); }),
  };
}

QList<QAction*> buildMoreMenu(DesignScreen& screen, QObject* owner) {
  DesignScreen* s = &screen;
  AppState& state = AppScope::read(&screen);
  const auto view = state.view();
  // The view may be missing or lack a selection; either counts as nothing selected, which disables
  // Delete and Duplicate.
  const bool anySelected =
      view && view->contains("selection") && (*view)["selection"].is_array() && !(*view)["selection"].empty();
  CameraUnderlay& underlay = DesignScope::underlay(&screen);
  const bool underlayOn = underlay.enabled();
  BridgeController* connected = LaserScope::laser(&screen).bridge();
  const bool bridge = connected != nullptr;
  // Showing the camera needs a line-up stored for the connected bridge;
  // hiding it needs nothing.
  const bool cameraItem =
      underlayOn || (connected && CameraCalibrations::load(state, CameraCalibrations::bridgeName(*connected)));
  // A refusal from these commands is dropped; only an exception reaches the problem box. The slot
  // keeps the bare pointer, so `command` must be a string literal or otherwise outlive the action.
  auto runDropped = [s](const char* command) {
    return [s, command] { guarded(*s, [s, command] { (void)AppScope::read(s).run(command); }); };
  };
  return {
      item(owner, MenuRow::trash, "Delete", anySelected, runDropped("delete"), true),
      item(owner, MenuRow::checkCircle, "Select All", true, runDropped("selectAll")),
      item(owner, MenuRow::duplicate, "Duplicate", anySelected, runDropped("duplicate")),
      divider(owner),
      item(owner, MenuRow::grid, "Material Test…", true,
           [s] {
             guarded(*s, [s] {
               // The sheet may hold the callback after this slot has returned. The QPointer makes
               // it do nothing once the screen is gone, and it has a `guarded` of its own because
               // the outer one ends with this slot.
               QPointer<DesignScreen> screen(s);
               showMaterialTestSheet(s, [screen](const Json& test) {
                 if (screen) guarded(*screen, [&] { screen->prepareBurn(test); });
               });
             });
           }),
      item(owner, MenuRow::camera, underlayOn ? "Hide Camera on Bed" : "Show Camera on Bed", cameraItem,
           [s] {
             guarded(*s, [s] {
               CameraUnderlay& u = DesignScope::underlay(s);
               // Flips the underlay's state at the moment of the click, not `underlayOn`, which
               // was read when the menu was built.
               u.setEnabled(!u.enabled());
             });
           }),
      item(owner, MenuRow::scope, "Line Up the Camera…", bridge,
           [s] {
             guarded(*s, [s] {
               // The bridge is asked for again, since it may have disconnected while the menu was
               // open.
               if (BridgeController* b = LaserScope::laser(s).bridge()) showCameraCalibration(s, *b);
             });
           }),
      divider(owner),
      item(owner, MenuRow::folder, "Open…", true, [s] { guarded(*s, [s] { openDesign(*s); }); }),
      item(owner, MenuRow::tray, "Save As…", true, [s] { guarded(*s, [s] { saveDesign(*s); }); }),
      divider(owner),
      item(owner, MenuRow::question, "Set-up Guide", true, [s] { guarded(*s, [s] { openLink(*s); }); }),
      item(owner, MenuRow::fit, "Fit Bed", true, [s] { s->fit(); }),
      item(owner, MenuRow::sidebar, "Inspector", true, [s] { s->controller().toggleInspector(); }),
  };
}

namespace {
constexpr int kDividerHeight = 16;
constexpr int kFewestRowsShown = 2;

// The theme's menu separator, as a widget of the scrolling list.
QWidget* listDivider() {
  auto* divider = new QWidget;
  divider->setObjectName("menuDivider");
  divider->setFixedHeight(kDividerHeight);
  auto* inset = new QVBoxLayout(divider);
  // 8 above, the 1-high line and 7 below add up to `kDividerHeight`.
  inset->setContentsMargins(8, 8, 8, 7);
  auto* line = new QWidget;
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground);
  line->setStyleSheet("background: rgba(60,60,67,0.29);");
  inset->addWidget(line);
  return divider;
}

// What a menu adds round its rows: its border and padding, by the style.
int menuFrameHeight(QWidget* parent) {
  // Measures instead of asking the style: a menu holding only a filler 100 high reports 100 plus
  // its frame, so a hint of 112 means a frame of 12. The probe takes `parent` to inherit its style
  // sheet, and deletes the action and filler when it goes out of scope.
  QMenu probe(parent);
  auto* action = new QWidgetAction(&probe);
  auto* filler = new QWidget;
  constexpr int kFiller = 100;
  filler->setFixedSize(kFiller, kFiller);
  action->setDefaultWidget(filler);
  probe.addAction(action);
  return probe.sizeHint().height() - kFiller;
}
}  // namespace

void addMenuEntries(QMenu& menu, const QList<QAction*>& entries, int room) {
  for (QAction* a : entries) menu.addAction(a);
  // The entries go in the ordinary way first, because the finished menu's own hint tells whether
  // they fit.
  if (menu.sizeHint().height() <= room) return;
  std::vector<QWidget*> rows;
  for (QAction* a : entries) {
    if (a->isSeparator()) continue;
    auto* w = qobject_cast<QWidgetAction*>(a);
    // The rows are collected before anything is removed, so returning here leaves a complete,
    // ordinary menu.
    if (!w || !w->defaultWidget()) return;  // a plain entry: the menu stays as it is
    rows.push_back(w->defaultWidget());
  }
  if (rows.empty()) return;
  // Takes the actions out of the menu without deleting them, which frees their widgets for the
  // list. They must stay alive, as a tapped row still triggers its action.
  for (QAction* a : entries) menu.removeAction(a);
  auto* column = new QWidget;
  column->setObjectName("menuList");
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  size_t next = 0;
  for (QAction* a : entries) {
    if (a->isSeparator()) {
      stack->addWidget(listDivider());
      continue;
    }
    // The row leaves its action for the list; the action still deletes it.
    QWidget* row = rows[next++];
    stack->addWidget(row);
    // Changing a widget's parent hides it, and a layout leaves hidden widgets out of its size, so
    // without this the column would measure too short.
    row->show();
  }
  auto* list = new QScrollArea;
  list->setObjectName("menuScroller");
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is always there, so its width can be added to the fixed width below without covering
  // the rows.
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setWidgetResizable(true);
  list->setWidget(column);
  // Neither the viewport nor the column fills its background, so the menu's own shows through.
  list->viewport()->setAutoFillBackground(false);
  column->setAutoFillBackground(false);
  // The frame comes off `room`, but at least two rows, 96 high, stay visible. The More menu's 11
  // rows and 3 dividers need 11 * 48 + 3 * 16 = 576; with a room of 400 and a frame of 12 the list
  // gets 388 and scrolls.
  const int most = std::max(room - menuFrameHeight(&menu), kFewestRowsShown * rows.front()->sizeHint().height());
  list->setFixedHeight(std::min(column->sizeHint().height(), most));
  list->setFixedWidth(column->sizeHint().width() + list->verticalScrollBar()->sizeHint().width());
  // The holder belongs to the menu and owns the list, unlike the entries, which stay with their
  // owner.
  auto* holder = new QWidgetAction(&menu);
  holder->setDefaultWidget(list);
  menu.addAction(holder);
}
