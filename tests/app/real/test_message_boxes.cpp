// The program's message boxes: the one at start-up that says a damaged
// design was set aside, shown as the program shows it, and the rule that
// every box is built by the one helper that puts the title inside.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine_writes.h"
#include "event_wait.h"
#include "qt_app.h"
#include "shell/orva_view.h"
#include "temp_folder.h"
#include "test_paths.h"
#include "titled_box.h"

namespace fs = std::filesystem;

TEST(MessageBoxes, ADesignSetAsideAtTheStartIsSaidInABoxThatCarriesItsTitle) {
  testApp();
  TempFolder dir;
  ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
  ::setenv("ORVA_HOME", dir.path().c_str(), 1);
  std::ofstream(dir / "current.orva", std::ios::binary) << "{\"shapes\": [";
  {
    auto view = OrvaView::load();
    ASSERT_TRUE(view);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view->build(&window));
    window.resize(1280, 720);
    window.show();
    view->start();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(orva_test::waitWhileMoving(
        [&] {
          for (QMessageBox* b : window.findChildren<QMessageBox*>())
            if (b->isVisible() && b->windowTitle() == "Design set aside") box = b;
          return box != nullptr;
        },
        std::chrono::milliseconds(10000)));
    EXPECT_NE(box->informativeText().indexOf("damaged"), -1) << box->informativeText().toStdString();
    expectTitledBox(box, "Design set aside", box->informativeText());
    box->close();
  }
  letEngineWritesLand(dir.path());
}

// A box built anywhere but the helper would show its title only in the
// window's title bar again.
TEST(MessageBoxes, OnlyTheHelperBuildsThem) {
  const std::regex built(
      R"(new\s+QMessageBox\b|QMessageBox\s*::\s*(critical|warning|information|question|about)\s*\(|QMessageBox\s+\w+\s*[({;])");
  std::vector<std::string> found;
  int read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(orva_test::sourceDir()) / "app")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    if (entry.path().filename() == "message_box.cpp") continue;
    std::ifstream in(entry.path());
    ++read;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
      if (std::regex_search(line, built))
        found.push_back(entry.path().string() + ":" + std::to_string(n) + ": " + line);
  }
  std::ostringstream all;
  for (const auto& f : found) all << f << "\n";
  EXPECT_GT(read, 100) << "the application's sources were not found";
  EXPECT_TRUE(found.empty()) << all.str();
}
