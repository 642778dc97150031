// The real program: its exit status, its arguments and its installed form.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "orva_program.h"
#include "temp_folder.h"

namespace {
namespace fs = std::filesystem;

struct Finished {
  int exitCode = -1;
  std::string err;
};

Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  Finished f;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    f.err = "did not finish: " + p.readAllStandardError().toStdString();
    return f;
  }
  f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  f.err = p.readAllStandardError().toStdString();
  return f;
}

TEST(Program, WithoutAWindowSystemEndsWithOne) {
  TempFolder dir;
  const Finished f =
      run(orvaProgram(), {},
          orvaEnvironment(dir.path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
  EXPECT_EQ(f.exitCode, 1) << f.err;
  EXPECT_NE(f.err.find("display"), std::string::npos) << f.err;
}

TEST(Program, StartsWithArgumentsOfEveryKindAndEndsWithZero) {
  TempFolder dir;
  const auto shot = dir / "shot.png";
  const QStringList arguments = {"one", "two words",
                                 QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                   "e"),
                                 ""};
  const Finished f = run(orvaProgram(), arguments,
                         orvaEnvironment(dir / "home", {{"QT_QPA_PLATFORM", "offscreen"},
                                                        {"ORVA_SCREENSHOT", QString::fromStdString(shot.string())},
                                                        {"ORVA_SCREENSHOT_AFTER", "0"}}));
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), QSize(1280, 720));
}

TEST(Program, InstallsAsOneFolderWithItsDesktopEntryAndIcons) {
  TempFolder dir;
  const fs::path prefix = dir / "prefix";
  const Finished install =
      run(ORVA_CMAKE, {"--install", ORVA_BUILD_DIR, "--prefix", QString::fromStdString(prefix.string())},
          QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(install.exitCode, 0) << install.err;
  for (const char* file : {"share/applications/orva.desktop", "share/icons/hicolor/256x256/apps/orva.png",
                           "share/icons/hicolor/16x16/apps/orva.png", "share/icons/hicolor/scalable/apps/orva.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  const fs::path entry = prefix / "share/applications/orva.desktop";
  const Finished valid =
      run("desktop-file-validate", {QString::fromStdString(entry.string())}, QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(valid.exitCode, 0) << valid.err;
  const std::string desktop = readAll(entry);
  EXPECT_NE(desktop.find("\nExec=orva\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=orva\n"), std::string::npos);
  ASSERT_TRUE(fs::is_symlink(prefix / "bin/orva"));

  // Started through its link, the program finds the engine beside itself.
  const auto shot = dir / "shot.png";
  const Finished f = run(QString::fromStdString((prefix / "bin/orva").string()), {},
                         orvaEnvironment(dir / "home", {{"QT_QPA_PLATFORM", "offscreen"},
                                                        {"ORVA_SCREENSHOT", QString::fromStdString(shot.string())},
                                                        {"ORVA_SCREENSHOT_AFTER", "0"}}));
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_TRUE(fs::is_regular_file(shot));
}
}  // namespace
