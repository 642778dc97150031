// The Add and More menus, the imports and the design files, with the file
// dialogs replaced by the test's choices, against the real engine.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QWidgetAction>

#include "design/camera_underlay.h"
#include "design/design_controller.h"
#include "design/design_menus.h"
#include "design/design_screen.h"
#include "design_fixture.h"

namespace {

// The name is what lies between the last path separator and the last dot after it. In
// "drawing.final.svg" only ".svg" goes, the dot in the folder "u.d" doesn't count, and a backslash
// separates folders as a slash does. ".hidden" gives an empty name, because its only dot comes
// first and all after it is taken as the extension.
TEST(ImportName, Table) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/u/drawing.final.svg", "drawing.final"}, {"/home/u/Logo.PNG", "Logo"}, {"/home/u/README", "README"},
      {"C:\\Users\\u\\plate.dxf", "plate"},           {"/home/u/.hidden", ""},      {"/home/u.d/noext", "noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(designFiles::importName(c.path), c.name) << c.path;
}

// No kind means the file goes in as a picture. Only the last extension decides, in either case of
// letters: "x.svg.png" is a picture, and so is a jpg inside a folder called "a.svg".
TEST(ImportKind, PicturesOfDrawingFormatsGoInAsDrawings) {
  struct Case {
    const char* path;
    std::optional<std::string> kind;
  } cases[] = {
      {"/a/b/art.SVG", "svg"},
      {"/a/b/doc.pdf", "pdf"},
      {"/a/b/Logo.PNG", std::nullopt},
      {"/a/b/x.svg.png", std::nullopt},
      {"/a.svg/photo.jpg", std::nullopt},
      {"C:\\d\\scan.Pdf", "pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(designFiles::drawingKindOfImage(c.path), c.kind) << c.path;
}

TEST(FileGroups, FiltersNameTheirExtensions) {
  EXPECT_EQ(designFiles::filterOf(designFiles::svgGroup()), "SVG (*.svg)");
  EXPECT_EQ(designFiles::filterOf(designFiles::designGroup()), "Orva design (*.orva)");
  // The pictures filter offers svg and pdf too, so a drawing can be chosen under Image File…;
  // drawingKindOfImage then tells it from a true picture.
  EXPECT_EQ(designFiles::filterOf(designFiles::picturesGroup()),
            "Pictures (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.webp *.bmp *.svg *.pdf)");
}

// Both handlers capture the fixture, so they may be called only while it lives. A test sets chosen
// before it triggers an entry, then reads what the dialogs were asked for.
class DesignMenus : public DesignScreenFixture {
 protected:
  void SetUp() override {
    DesignScreenFixture::SetUp();
    // The label is noted before the answer is given, so a cancelled dialog leaves its trace in
    // groups as well.
    designFiles::dialogs().openFile = [this](QWidget*, const FileTypeGroup& g) -> std::optional<QString> {
      groups.push_back(g.label);
      return chosen;
    };
    // Saving notes only the suggested file name and adds nothing to groups.
    designFiles::dialogs().saveFile = [this](QWidget*, const QString& name) -> std::optional<QString> {
      suggested = name;
      return chosen;
    };
  }

  // The label must match to the letter, with the single ellipsis character rather than three dots.
  // Null means the menu has no such entry.
  QAction* entry(const QList<QAction*>& menu, const QString& label) {
    for (QAction* a : menu)
      if (!a->isSeparator() && a->text() == label) return a;
    return nullptr;
  }

  // Separators become "-", so one comparison covers the entries, their order and their grouping.
  QStringList labels(const QList<QAction*>& menu) {
    QStringList out;
    for (QAction* a : menu) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
  }

  // Finds a dialog by its object name among the visible top-level windows, and gives null until it
  // is shown, which lets waitFor poll it. The cast is unchecked: the name must belong to a message
  // box.
  QMessageBox* dialog(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return static_cast<QMessageBox*>(w);
    return nullptr;
  }

  // Empty stands for a cancelled dialog; otherwise it is the path that both the open and the save
  // dialog return.
  std::optional<QString> chosen;
  QStringList groups;
  QString suggested;
};

TEST_F(DesignMenus, EntriesAndTheirEnabling) {
  const auto add = screen->addMenu();
  EXPECT_EQ(labels(add), (QStringList{"Text…", "SVG File…", "DXF File…", "PDF File…", "Image File…"}));
  for (QAction* a : add) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  auto more = screen->moreMenu();
  EXPECT_EQ(labels(more), (QStringList{"Delete", "Select All", "Duplicate", "-", "Material Test…", "Show Camera on Bed",
                                       "Line Up the Camera…", "-", "Open…", "Save As…", "-", "Set-up Guide", "Fit Bed",
                                       "Inspector"}));
  EXPECT_FALSE(entry(more, "Delete")->isEnabled());
  EXPECT_FALSE(entry(more, "Duplicate")->isEnabled());
  EXPECT_TRUE(entry(more, "Select All")->isEnabled());
  EXPECT_FALSE(entry(more, "Show Camera on Bed")->isEnabled());  // no bridge, no line-up
  EXPECT_FALSE(entry(more, "Line Up the Camera…")->isEnabled());
  EXPECT_TRUE(entry(more, "Open…")->isEnabled());

  addRect(20, 20, 30, 20);  // an import selects what it brings
  // The menu is asked for again after each change, so that labels and enabling are read as they
  // stand now.
  more = screen->moreMenu();
  EXPECT_TRUE(entry(more, "Delete")->isEnabled());
  EXPECT_TRUE(entry(more, "Duplicate")->isEnabled());

  // With the underlay on, the entry reads Hide and is enabled though there is still no bridge, so
  // the underlay can be turned off.
  assembly->underlay().setEnabled(true);
  more = screen->moreMenu();
  QAction* camera = entry(more, "Hide Camera on Bed");
  ASSERT_TRUE(camera);
  EXPECT_TRUE(camera->isEnabled());
  camera->trigger();
  EXPECT_FALSE(assembly->underlay().enabled());
}

TEST_F(DesignMenus, InspectorEntryTogglesThePanel) {
  ASSERT_TRUE(controller->showInspector());
  entry(screen->moreMenu(), "Inspector")->trigger();
  EXPECT_FALSE(controller->showInspector());
}

TEST_F(DesignMenus, SvgImportNamesTheDrawingAndGoesBackToSelect) {
  const auto path = write("badge.final.svg",
                          "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' viewBox='0 0 40 20'>"
                          "<rect x='1' y='1' width='30' height='10' fill='none' stroke='black'/></svg>");
  // Starting from the draw tool makes the return to select show.
  controller->setTool(DesignTool::draw);
  chosen = QString::fromStdString(path.string());
  entry(screen->addMenu(), "SVG File…")->trigger();
  EXPECT_EQ(groups, QStringList{"SVG"});
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0].value("name", std::string()), "badge.final");
  EXPECT_EQ(controller->tool(), DesignTool::select);
}

TEST_F(DesignMenus, SvgThroughImageFileIsADrawingAndKeepsTheTool) {
  const auto path = write("art.SVG",
                          "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' viewBox='0 0 40 20'>"
                          "<circle cx='10' cy='10' r='5' fill='none' stroke='black'/></svg>");
  controller->setTool(DesignTool::draw);
  chosen = QString::fromStdString(path.string());
  entry(screen->addMenu(), "Image File…")->trigger();
  EXPECT_EQ(groups, QStringList{"Pictures"});
  ASSERT_EQ(shapes().size(), 1u);
  // The drawing is recognised despite its capital extension and comes in without a second dialog.
  // Unlike SVG File…, this way leaves the draw tool set.
  EXPECT_NE(shapes()[0].value("kind", std::string()), "image");
  EXPECT_EQ(controller->tool(), DesignTool::draw);
}

TEST_F(DesignMenus, PngThroughImageFileIsAPictureNamedWithoutItsExtension) {
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGray);
  const auto path = folder / "Logo.PNG";
  ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  controller->setTool(DesignTool::draw);
  chosen = QString::fromStdString(path.string());
  entry(screen->addMenu(), "Image File…")->trigger();
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0].value("kind", std::string()), "image");
  EXPECT_EQ(shapes()[0].value("name", std::string()), "Logo");
  // The same menu entry keeps the tool for a drawing but goes back to select for a picture.
  EXPECT_EQ(controller->tool(), DesignTool::select);
}

// Picking a shape picks its layer, and an import picks what it brings: the
// editor then edits the layer the new shape is on, which the list shows.
TEST_F(DesignMenus, AnImportMakesItsLayerTheCurrentOne) {
  // Reads the editor's heading from the screen by its prefix, passing over hidden labels; the
  // result is empty when no heading shows.
  auto editing = [this]() -> std::string {
    for (QLabel* l : screen->findChildren<QLabel*>())
      if (l->isVisibleTo(screen) && l->text().startsWith("Editing: ")) return l->text().toStdString();
    return {};
  };
  auto currentLayerName = [this]() -> std::string {
    const Json& view = *state->view();
    for (const auto& l : view["layers"])
      if (l["id"] == view["currentLayer"]) return l["name"].get<std::string>();
    return "";
  };
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::darkGray);
  const auto png = folder / "photo.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
  chosen = QString::fromStdString(png.string());
  entry(screen->addMenu(), "Image File…")->trigger();
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ((*state->view())["currentLayer"], shapes()[0]["layer"]);
  EXPECT_EQ(currentLayerName(), "Image");
  // Pending events are run first, so that a queued update of the panel reaches the label before it
  // is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(editing(), "Editing: Image");

  const auto svg = write("plate.svg",
                         "<svg xmlns='http://www.w3.org/2000/svg' width='40mm' height='20mm' viewBox='0 0 40 20'>"
                         "<rect x='1' y='1' width='30' height='10' fill='none' stroke='#1E88E5'/>"
                         "<rect x='2' y='2' width='10' height='5' fill='none' stroke='#1E88E5'/></svg>");
  chosen = QString::fromStdString(svg.string());
  entry(screen->addMenu(), "SVG File…")->trigger();
  // One picture and one drawing: the two rectangles, of the same stroke colour, come in as a
  // single shape.
  ASSERT_EQ(shapes().size(), 2u);
  // A drawing lists its layers in an array, where the picture above has a single "layer".
  const std::string drawn = shapes()[1]["layers"][0].get<std::string>();
  EXPECT_EQ((*state->view())["currentLayer"], drawn);
  // The current layer holds shapes, so the list shows it rather than under "Not used".
  EXPECT_GT((*state->view())["shapeCounts"].value(drawn, 0), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(editing(), "Editing: " + currentLayerName());
}

TEST_F(DesignMenus, RefusedImportShowsTheEnginesText) {
  const auto path = write("broken.svg", "this is no drawing");
  chosen = QString::fromStdString(path.string());
  entry(screen->addMenu(), "SVG File…")->trigger();
  // The dialog may appear only after the trigger has returned, so the test waits for it.
  ASSERT_TRUE(waitFor([&] { return dialog("problemDialog") != nullptr; }));
  EXPECT_FALSE(dialog("problemDialog")->informativeText().isEmpty());
  EXPECT_TRUE(shapes().empty());
}

TEST_F(DesignMenus, CancelledDialogChangesNothing) {
  chosen.reset();
  auto before = state->view();
  entry(screen->addMenu(), "DXF File…")->trigger();
  entry(screen->moreMenu(), "Open…")->trigger();
  entry(screen->moreMenu(), "Save As…")->trigger();
  // Three entries were triggered but only two groups noted, since Save As… goes through the save
  // handler.
  EXPECT_EQ(groups, (QStringList{"DXF", "Orva design"}));
  EXPECT_EQ(suggested, "Design.orva");
  EXPECT_EQ(state->view(), before);
}

TEST_F(DesignMenus, SaveAsThenOpenHandsTheEngineItsOwnDesignBack) {
  addRect(20, 20, 30, 20);
  addRect(60, 40, 10, 10);
  // Taken from the engine before saving and compared as parsed JSON, so spacing and key order
  // don't matter; compactness is checked on the raw text.
  const Json saved = Engine::shared().call("design");
  const auto file = folder / "mine.orva";
  chosen = QString::fromStdString(file.string());
  entry(screen->moreMenu(), "Save As…")->trigger();
  const std::string text = readText(file);
  EXPECT_EQ(Json::parse(text), saved);
  EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
  addRect(100, 100, 5, 5);                        // a change after the save, which the open takes back
  ASSERT_EQ(shapes().size(), 3u);
  entry(screen->moreMenu(), "Open…")->trigger();
  EXPECT_EQ(groups.back(), "Orva design");
  // Opening replaces the design: two saved shapes remain, where adding them to the three present
  // would give five.
  EXPECT_EQ(shapes().size(), 2u);
}

TEST_F(DesignMenus, SaveAsThatCannotWriteSaysWhyAndLeavesNoFile) {
  addRect(20, 20, 30, 20);
  write("plain.txt", "a file, not a folder");
  // The path runs through a plain file as if it were a folder, so the write fails whatever rights
  // the test runs with.
  const auto file = folder / "plain.txt" / "Design.orva";
  chosen = QString::fromStdString(file.string());
  entry(screen->moreMenu(), "Save As…")->trigger();
  ASSERT_TRUE(waitFor([&] { return dialog("problemDialog") != nullptr; }));
  EXPECT_EQ(dialog("problemDialog")->windowTitle(), "Can't do that");
  // The text repeats the title because macOS doesn't show a message box's window title.
  EXPECT_EQ(dialog("problemDialog")->text(), "Can't do that");
  EXPECT_TRUE(dialog("problemDialog")->informativeText().contains("couldn't save"));
  EXPECT_EQ(readText(folder / "plain.txt"), "a file, not a folder");
}

TEST_F(DesignMenus, SetUpGuideOpensTheAddressFromTheSettings) {
  QUrl opened;
  // Keeps the address instead of starting a browser. The handler refers to a local, so it must not
  // be called once this test has ended.
  designFiles::dialogs().openUrl = [&](const QUrl& u) { opened = u; };
  entry(screen->moreMenu(), "Set-up Guide")->trigger();
  EXPECT_EQ(opened.toString().toStdString(), designFiles::kSetupGuide);
  // The setting is changed after the first opening, and the second follows it on the same screen:
  // the address is looked up anew, with the built-in one used while nothing is set.
  state->prefs().set(designFiles::kSetupGuidePref, "https://example.org/guide");
  entry(screen->moreMenu(), "Set-up Guide")->trigger();
  EXPECT_EQ(opened.toString(), "https://example.org/guide");
}

}  // namespace
