// The real program: its exit status, its arguments and its installed form;
// and the tree configured without it.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "orva_program.h"
#include "process_wait.h"
#include "temp_folder.h"
#include "test_paths.h"

namespace {
namespace fs = std::filesystem;

// An exitCode of -1 means the process was not seen to end and -2 that it crashed; other values are
// the program's own status.
struct Finished {
  int exitCode = -1;
  std::string err;
};

Finished run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, arguments);
  Finished f;
  if (!orva_test::waitToEnd(p, f.err)) {
    f.err = "did not finish: " + f.err;
    return f;
  }
  // exitCode() is meaningful only after a normal exit. A crash becomes -2, so it can't pass for
  // the 0 or 1 that the tests expect.
  f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  return f;
}

// The empty values make orvaEnvironment remove both display variables, so the child can't reach
// the desktop of whoever runs the tests, while xcb still demands an X server.
TEST(Program, WithoutAWindowSystemEndsWithOne) {
  TempFolder dir;
  const Finished f =
      run(orvaProgram(), {},
          orvaEnvironment(dir.path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
  EXPECT_EQ(f.exitCode, 1) << f.err;
  // Status 1 alone could come from another failure, so the message must name the display too.
  EXPECT_NE(f.err.find("display"), std::string::npos) << f.err;
}

TEST(Program, StartsWithArgumentsOfEveryKindAndEndsWithZero) {
  TempFolder dir;
  const auto shot = dir / "shot.png";
  // QProcess passes a list without a shell, so the argument with a space stays whole and the empty
  // one is kept. The literal is split before the "e" because a hex escape would take that letter
  // as another digit.
  const QStringList arguments = {"one", "two words",
                                 QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                   "e"),
                                 ""};
  // Nothing here closes the program; with the screenshot variables set, it has to end by itself
  // within the wait.
  const Finished f = run(orvaProgram(), arguments,
                         orvaEnvironment(dir / "home", {{"QT_QPA_PLATFORM", "offscreen"},
                                                        {"ORVA_SCREENSHOT", QString::fromStdString(shot.string())},
                                                        {"ORVA_SCREENSHOT_AFTER", "0"}}));
  ASSERT_EQ(f.exitCode, 0) << f.err;
  // An image that can't be loaded has size 0 by 0, so this also fails when the file is missing or
  // broken.
  EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), QSize(1280, 720));
}

// Installs the existing build tree under a temporary prefix, checks the files, then starts the
// installed program. Each step relies on the one before, so the install status and the link are
// ASSERTs.
TEST(Program, InstallsAsOneFolderWithItsDesktopEntryAndIcons) {
  TempFolder dir;
  const fs::path prefix = dir / "prefix";
  const Finished install = run(
      QString::fromStdString(orva_test::cmakeCommand()),
      {"--install", QString::fromStdString(orva_test::buildDir()), "--prefix", QString::fromStdString(prefix.string())},
      QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(install.exitCode, 0) << install.err;
  for (const char* file : {"share/applications/orva.desktop", "share/icons/hicolor/256x256/apps/orva.png",
                           "share/icons/hicolor/16x16/apps/orva.png", "share/icons/hicolor/scalable/apps/orva.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  const fs::path entry = prefix / "share/applications/orva.desktop";
  // The validator is looked up on PATH, so the machine running the tests needs it installed.
  const Finished valid =
      run("desktop-file-validate", {QString::fromStdString(entry.string())}, QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(valid.exitCode, 0) << valid.err;
  const std::string desktop = readAll(entry);
  // The newlines on both sides match the whole line: a TryExec key or an added argument would not
  // count.
  EXPECT_NE(desktop.find("\nExec=orva\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=orva\n"), std::string::npos);
  // is_symlink looks at the link itself, where is_regular_file would follow it to the target.
  ASSERT_TRUE(fs::is_symlink(prefix / "bin/orva"));

  // Started through its link, the program finds the engine beside itself.
  const auto shot = dir / "shot.png";
  // orvaEnvironment drops any inherited ORVA_FFI, so that variable can't point this run at an
  // engine elsewhere.
  const Finished f = run(QString::fromStdString((prefix / "bin/orva").string()), {},
                         orvaEnvironment(dir / "home", {{"QT_QPA_PLATFORM", "offscreen"},
                                                        {"ORVA_SCREENSHOT", QString::fromStdString(shot.string())},
                                                        {"ORVA_SCREENSHOT_AFTER", "0"}}));
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_TRUE(fs::is_regular_file(shot));
}
// Without the application the rest configures with no Qt at all: the engine,
// GRBL, the bridge, and their tests and benchmarks. Configuring is enough to
// show a module that needs the application and was not left out.
TEST(Build, WithoutTheApplicationTheRestConfiguresWithoutQt) {
  TempFolder dir;
  const fs::path build = dir / "build";
  const Finished f =
      run(QString::fromStdString(orva_test::cmakeCommand()),
          {"-S", QString::fromStdString(orva_test::sourceDir()), "-B", QString::fromStdString(build.string()), "-G",
           "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DORVA_BUILD_APP=OFF"},
          QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(f.exitCode, 0) << f.err;
  const std::string cache = readAll(build / "CMakeCache.txt");
  // A package search leaves its _DIR entry in the cache even when it finds nothing, so a missing
  // entry shows that nothing searched for the package. The leading newline ties the match to the
  // start of a line.
  for (const char* qt : {"\nQt6_DIR:", "\nQt6Core_DIR:", "\nQCoro6_DIR:"})
    EXPECT_EQ(cache.find(qt), std::string::npos) << qt;
  const std::string ninja = readAll(build / "build.ninja");
  EXPECT_EQ(ninja.find("libQt6"), std::string::npos);
  // Ninja writes a rule for a single output as "build", the output and a colon, so finding this
  // text shows the target was configured without building it.
  for (const char* target : {"build bin/orva-bridge:", "build bin/liborva_ffi.so:", "build bin/grbl_tests:",
                             "build bin/engine_tests:", "build bin/bridge_tests:", "build bin/fake_grbl_tests:"})
    EXPECT_NE(ninja.find(target), std::string::npos) << target;
  // The colon matters here: without it "build bin/orva" would also match the line for
  // bin/orva-bridge, which must be present.
  for (const char* target : {"build bin/orva:", "build bin/libapp.so:", "build bin/launcher_tests:"})
    EXPECT_EQ(ninja.find(target), std::string::npos) << target;
}
}  // namespace
