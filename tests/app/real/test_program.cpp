// Real starts of the program under the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>

#include <map>

#include "temp_folder.h"
#include "test_paths.h"

namespace {
const char* programFolder() {
  const char* bin = std::getenv("ORVA_TEST_BIN");
  return bin && *bin ? bin : orva_test::binDir().c_str();
}

struct ProgramRun {
  int exitCode = -1;
  std::string err;
};

ProgramRun runOrva(const std::filesystem::path& home, std::map<QString, QString> extra) {
  int argc = 0;
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, nullptr);
  (void)app;
  const char* bin = programFolder();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ORVA_HOME", QString::fromStdString(home.string()));
  env.remove("ORVA_FFI");
  for (const auto& [k, v] : extra) env.insert(k, v);
  p.setProcessEnvironment(env);
  p.start(QString(bin) + "/orva", {});
  ProgramRun r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    r.err = "timed out: " + p.readAllStandardError().toStdString();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.err = p.readAllStandardError().toStdString();
  return r;
}
}  // namespace

TEST(Program, StartsOnAFreshDataFolderAndSavesAScreenshot) {
  TempFolder dir;
  const auto home = dir / "data" / "Orva";
  const auto shot = dir / "shot.png";
  ProgramRun r =
      runOrva(home, {{"ORVA_SCREENSHOT", QString::fromStdString(shot.string())}, {"ORVA_SCREENSHOT_AFTER", "0.3"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 800);
  EXPECT_GE(image.height(), 500);
  // The toolbar is white; the design tab's background is the theme's grey.
  EXPECT_EQ(image.pixelColor(image.width() / 4, 5), QColor(Qt::white));
  EXPECT_TRUE(std::filesystem::exists(home / "lasers.json"));
}

TEST(Program, DamagedDesignIsSetAsideAndTheProgramStarts) {
  TempFolder dir;
  writeAll(dir / "current.orva", "{ not a design");
  ProgramRun r = runOrva(dir.path(), {{"ORVA_SCREENSHOT", QString::fromStdString((dir / "x.png").string())},
                                      {"ORVA_SCREENSHOT_AFTER", "0.3"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("set it aside as current.orva.damaged"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "x.png"));
  EXPECT_EQ(readAll(dir / "current.orva.damaged"), "{ not a design");
}

TEST(Program, UnloadableEngineLibraryExitsWithOne) {
  TempFolder dir;
  writeAll(dir / "bogus.so", "not a library");
  ProgramRun r = runOrva(dir.path(), {{"ORVA_FFI", QString::fromStdString((dir / "bogus.so").string())}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("engine library"), std::string::npos) << r.err;
}
