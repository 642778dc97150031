// Real starts of the program under the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <map>

#include "process_wait.h"
#include "temp_folder.h"
#include "test_paths.h"

namespace {
// The environment variable wins over the built-in folder; set but empty counts as not set.
const char* programFolder() {
  const char* bin = std::getenv("ORVA_TEST_BIN");
  return bin && *bin ? bin : orva_test::binDir().c_str();
}

struct ProgramRun {
  // Stays -1 when the program never came to its end.
  int exitCode = -1;
  std::string err;
};

// Starts the program with no arguments, steered only by its environment, and waits for it to end.
// The result tells three cases apart: the program's own exit code, -2 for a crash, and -1 when the
// wait gave up.
ProgramRun runOrva(const std::filesystem::path& home, std::map<QString, QString> extra) {
  int argc = 0;
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, nullptr);
  (void)app;
  const char* bin = programFolder();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ORVA_HOME", QString::fromStdString(home.string()));
  // An engine path inherited from the test's own environment must not reach the program. The
  // extras go in afterwards, so a test can still set this one or override the values above.
  env.remove("ORVA_FFI");
  for (const auto& [k, v] : extra) env.insert(k, v);
  p.setProcessEnvironment(env);
  p.start(QString(bin) + "/orva", {});
  ProgramRun r;
  if (!orva_test::waitToEnd(p, r.err)) {
    r.err = "went still before it ended: " + r.err;
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  return r;
}
}  // namespace

TEST(Program, StartsOnAFreshDataFolderAndSavesAScreenshot) {
  TempFolder dir;
  // Neither of these two folder levels exists yet, so the program has to make them itself.
  const auto home = dir / "data" / "Orva";
  const auto shot = dir / "shot.png";
  // Taken as soon as the start-up has run, not after a guessed delay: what is
  // checked is the window as it first stands.
  ProgramRun r =
      runOrva(home, {{"ORVA_SCREENSHOT", QString::fromStdString(shot.string())}, {"ORVA_SCREENSHOT_AFTER", "0"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  // The window at its first size, on the design tab: the white toolbar
  // across the whole top, ended by its divider, over the canvas's light grey.
  ASSERT_EQ(image.size(), QSize(1280, 720));
  const QColor canvas(0xE5, 0xE5, 0xEA);
  // Near the left edge, at a quarter and near the right edge: columns 2, 320 and 1277 of 1280.
  for (int x : {2, image.width() / 4, image.width() - 3}) EXPECT_EQ(image.pixelColor(x, 3), QColor(Qt::white)) << x;
  // Walks down column 320 to the first row that isn't white, which is the divider's row and also
  // the toolbar's height.
  int divider = 0;
  while (divider < image.height() && image.pixelColor(image.width() / 4, divider) == QColor(Qt::white)) ++divider;
  EXPECT_GT(divider, 20) << "the toolbar is too low to hold its buttons";
  EXPECT_LT(divider, 120);
  // If the canvas colour came straight after the white, the divider would be missing; the next
  // check wants canvas one row further down, so the divider is exactly one pixel high.
  EXPECT_NE(image.pixelColor(image.width() / 4, divider), canvas) << "no divider under the toolbar";
  EXPECT_EQ(image.pixelColor(image.width() / 4, divider + 1), canvas);
  EXPECT_EQ(image.pixelColor(20, image.height() / 2), canvas);
  EXPECT_EQ(image.pixelColor(20, image.height() - 10), canvas);
  // Shows that the program made its data folder and wrote to it on this first start.
  EXPECT_TRUE(std::filesystem::exists(home / "lasers.json"));
}

// The damage must not stop the start: the program exits with 0, takes its screenshot and says on
// standard error where the design went.
TEST(Program, DamagedDesignIsSetAsideAndTheProgramStarts) {
  TempFolder dir;
  writeAll(dir / "current.orva", "{ not a design");
  ProgramRun r = runOrva(dir.path(), {{"ORVA_SCREENSHOT", QString::fromStdString((dir / "x.png").string())},
                                      {"ORVA_SCREENSHOT_AFTER", "0"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("set it aside as current.orva.damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "x.png"));
  // The file set aside holds the same bytes as before, so nothing of the user's design is lost.
  EXPECT_EQ(readAll(dir / "current.orva.damaged"), "{ not a design");
}

// The file exists but can't be loaded as a library, so this covers a failed load rather than a
// missing path. An exit code of 1, not -2, shows that the program ended by itself with a message.
TEST(Program, UnloadableEngineLibraryExitsWithOne) {
  TempFolder dir;
  writeAll(dir / "bogus.so", "not a library");
  ProgramRun r = runOrva(dir.path(), {{"ORVA_FFI", QString::fromStdString((dir / "bogus.so").string())}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("engine library"), std::string::npos) << r.err;
}
