#pragma once
// The inspector's widgets in a real window under the offscreen platform, with
// the real engine library behind the application state. Designs are put in
// with "replaceDesign" of a design file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app_scope.h"
#include "app_state.h"
#include "design/inspector/side_panel.h"
#include "design/number_field.h"
#include "design_fixture.h"
#include "engine.h"
#include "engine_writes.h"
#include "shell_assembly.h"
#include "test_paths.h"
#include "theme.h"

// One QApplication per process: the design tests share the canvas tests' one.
inline QApplication& inspectorApp() { return testApp(); }

// A square's design-file record: a closed w x h outline on `layer`.
inline Json squareShape(const std::string& id, const std::string& layer, double x, double y, double w, double h,
                        const std::string& kind = "path") {
  return Json{{"id", id},
              {"kind", kind},
              {"name", "Square " + id},
              {"placement", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rotation", 0}}},
              {"localSize", {w, h}},
              {"lines", Json::array({Json{{"points", {0, 0, w, 0, w, h, 0, h}}, {"layer", layer}, {"closed", true}}})}};
}

// A layer record; missing settings take the engine's defaults.
inline Json layerRecord(const std::string& id, const std::string& name, Json settings = Json::object()) {
  Json l{{"id", id}, {"name", name}};
  for (auto it = settings.begin(); it != settings.end(); ++it) l[it.key()] = it.value();
  return l;
}

// Types into a number field and presses Enter.
inline void typeInto(NumberField* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  field->box()->setText(text);
  QTest::keyClick(field->box(), Qt::Key_Return);
}

// Chooses an item of a drop-down as the user does.
inline void chooseIn(QComboBox* box, int index) {
  ASSERT_NE(box, nullptr);
  ASSERT_LT(index, box->count());
  box->setCurrentIndex(index);
  emit box->activated(index);
}

class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inspectorApp();
    std::string pattern = (std::filesystem::temp_directory_path() / "orva-inspector-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
    ::setenv("ORVA_HOME", folder.c_str(), 1);
    state = AppState::load();
    assembly = std::make_unique<ShellAssembly>(*state);
    window = std::make_unique<QWidget>();
    window->resize(420, 1400);
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    scope = assembly->scope(window.get());
    outer->addWidget(scope);
    auto* inner = new QVBoxLayout(scope);
    inner->setContentsMargins(0, 0, 0, 0);
    panel = new SidePanel([this](const QString& m) { problems.push_back(m.toStdString()); }, [this] { return keep; },
                          [this](bool k) { keep = k; }, scope);
    panel->setFixedWidth(380);
    inner->addWidget(panel);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // No field holds the focus unless a test gives it one.
    scope->setFocusPolicy(Qt::StrongFocus);
    scope->setFocus();
  }

  void TearDown() override {
    if (state) letEngineWritesLand(folder);
    window.reset();
    assembly.reset();
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // The engine's present design file with these layers, shapes and selection.
  void loadDesign(const Json& layers, const Json& shapes, const Json& selection = Json::array(),
                  Json extra = Json::object()) {
    Json d = Engine::shared().call("design");
    d["layers"] = layers;
    d["currentLayer"] = layers.at(0).at("id");
    d["shapes"] = shapes;
    d["selection"] = selection;
    for (auto it = extra.begin(); it != extra.end(); ++it) d[it.key()] = it.value();
    const auto file = folder / "design.orva";
    std::ofstream(file) << d.dump();
    const auto refusal = state->run("replaceDesign", Json{{"data", "file:" + file.string()}});
    ASSERT_EQ(refusal, std::nullopt) << *refusal;
  }

  const Json& view() const { return *state->view(); }
  const Json& layer(const std::string& id) const {
    for (const auto& l : view()["layers"])
      if (l["id"] == id) return l;
    throw std::runtime_error("no layer " + id);
  }
  const Json& shape(const std::string& id) const {
    for (const auto& s : view()["shapes"])
      if (s["id"] == id) return s;
    throw std::runtime_error("no shape " + id);
  }

  static void type(NumberField* field, const QString& text) { typeInto(field, text); }
  static void choose(QComboBox* box, int index) { chooseIn(box, index); }
  // Lets deleted-later widgets go.
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  std::filesystem::path folder;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> assembly;
  std::unique_ptr<QWidget> window;
  AppScope* scope = nullptr;
  SidePanel* panel = nullptr;
  bool keep = true;
  std::vector<std::string> problems;
};
