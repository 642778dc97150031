#pragma once
// The design tab's Add and More menus, the imports, the design files and the
// set-up guide link. The shell asks for a menu's entries each time it opens,
// so their enabling is that of the moment.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "tappable.h"

class QAction;
class QMenu;
class QObject;
class DesignScreen;

// A file dialog's type group: its label and extensions without the dot.
struct FileTypeGroup {
  QString label;
  QStringList extensions;
};

namespace designFiles {
FileTypeGroup svgGroup();
FileTypeGroup dxfGroup();
FileTypeGroup pdfGroup();
FileTypeGroup picturesGroup();
FileTypeGroup designGroup();
inline constexpr const char* kSuggestedName = "Design.orva";
inline constexpr const char* kSetupGuide = "https://orva.app/guide/set-up";
inline constexpr const char* kSetupGuidePref = "help.setupGuide";

// The name the engine gets for a chosen file: its base name without the last
// extension (drawing.final.svg gives drawing.final).
std::string importName(const QString& path);
// The kind an "Image File…" choice is imported as: "svg" or "pdf" go in as
// drawings, anything else (nothing here) as a picture.
std::optional<std::string> drawingKindOfImage(const QString& path);
// A type group as a Qt file-dialog filter: "SVG (*.svg)".
QString filterOf(const FileTypeGroup& group);

// The dialogs and the browser the design screen uses; tests put their own in.
struct Dialogs {
  std::function<std::optional<QString>(QWidget* owner, const FileTypeGroup& group)> openFile;
  std::function<std::optional<QString>(QWidget* owner, const QString& suggestedName)> saveFile;
  std::function<void(const QUrl&)> openUrl;
};
Dialogs& dialogs();

// Writes the whole text or nothing: an old file stays as it was when the
// write fails. Returns the reason on failure.
std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes);
}  // namespace designFiles

// One item row of a design menu: an 18-point icon, a gap of 12, the label;
// red when destructive. 48 points high.
class MenuRow : public Tappable {
  Q_OBJECT

 public:
  enum Icon {
    text,
    scribble,
    squares,
    page,
    photo,
    trash,
    checkCircle,
    duplicate,
    grid,
    camera,
    scope,
    folder,
    tray,
    question,
    fit,
    sidebar
  };
  MenuRow(Icon icon, const QString& label, bool destructive, QAction* action, QWidget* parent = nullptr);
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  Icon icon_;
  QString label_;
  bool destructive_;
  QAction* action_;
};

// Builds the entries; each item is a QWidgetAction holding a MenuRow, each
// divider a separator widget 16 high. The actions belong to `owner`.
QList<QAction*> buildAddMenu(DesignScreen& screen, QObject* owner);
QList<QAction*> buildMoreMenu(DesignScreen& screen, QObject* owner);

// Puts the entries into `menu`. Entries taller than `room` (a short window:
// a menu hangs below it, its last rows out of reach) go into one scrolling
// list instead, rows and 16-point dividers as they were, the menu at most
// `room` tall. The entries' owner deletes them, rows with them.
void addMenuEntries(QMenu& menu, const QList<QAction*>& entries, int room);
