#pragma once
// The design tab against the real engine library: a fresh data folder, the
// application state, and a scope window holding whatever the test builds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_scope.h"
#include "app_state.h"
#include "design/design_controller.h"
#include "design/design_screen.h"
#include "engine.h"
#include "engine_writes.h"
#include "event_wait.h"
#include "qt_app.h"
#include "shell_assembly.h"
#include "test_paths.h"

// Waits on a condition, serving the event loop; fails once nothing has
// moved for `ms` (the engine's threads at work count as moving).
template <class F>
bool waitFor(F&& done, int ms = 10000) {
  return orva_test::waitWhileMoving(std::forward<F>(done), std::chrono::milliseconds(ms));
}

// The widget's picture as a PNG in `folder`, and in ORVA_TEST_SHOTS when that
// names a folder, so the pictures can be looked at.
inline QImage shotOf(QWidget* widget, const std::string& name, const std::filesystem::path& folder) {
  const QImage image = widget->grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
  if (const char* keep = std::getenv("ORVA_TEST_SHOTS"); keep && *keep)
    image.save(QString::fromStdString((std::filesystem::path(keep) / (name + ".png")).string()));
  return image;
}

class DesignFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testApp();
    std::string pattern = (std::filesystem::temp_directory_path() / "orva-design-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
    ::setenv("ORVA_HOME", folder.c_str(), 1);
    state = AppState::load();
    assembly = std::make_unique<ShellAssembly>(*state);
    scope.reset(assembly->scope());
    scope->resize(1280, 800);
    auto* layout = new QVBoxLayout(scope.get());
    layout->setContentsMargins(0, 0, 0, 0);
  }
  void TearDown() override {
    if (state) letEngineWritesLand(folder);
    scope.reset();
    assembly.reset();
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Imports one rectangle (x, y, w, h in mm, y up from the bed's front) as a
  // drawing of its own: one new shape, selected. Returns its id.
  std::string addRect(double x, double y, double w, double h) {
    const Json& bed = (*state->view())["bed"];
    const double H = bed["height"].get<double>(), W = bed["width"].get<double>();
    auto n = [](double v) { return std::to_string(v); };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + n(W) + "mm' height='" + n(H) +
                            "mm' viewBox='0 0 " + n(W) + " " + n(H) + "'><rect x='" + n(x) + "' y='" + n(H - y - h) +
                            "' width='" + n(w) + "' height='" + n(h) + "' fill='none' stroke='black'/></svg>";
    const auto path = write("rect" + std::to_string(++imports) + ".svg", svg);
    const auto refused =
        state->run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + path.string()}, {"name", "rect"}});
    EXPECT_FALSE(refused) << refused.value_or("");
    return shapes().back()["id"].get<std::string>();
  }

  const Json* shape(const std::string& id) const {
    for (const auto& s : shapes())
      if (s["id"] == id) return &s;
    return nullptr;
  }

  static std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  const Json& shapes() const { return (*state->view())["shapes"]; }

  QImage shot(QWidget* widget, const std::string& name) { return shotOf(widget, name, folder); }

  std::filesystem::path folder;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  std::unique_ptr<AppScope> scope;
  int imports = 0;
};

// The whole design screen, shown in the scope window.
class DesignScreenFixture : public DesignFixture {
 protected:
  void SetUp() override {
    DesignFixture::SetUp();
    controller = new DesignController(scope.get());
    screen = new DesignScreen(*controller, scope.get());
    scope->layout()->addWidget(screen);
    scope->show();
  }
  DesignController* controller = nullptr;
  DesignScreen* screen = nullptr;
};
