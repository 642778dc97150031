// The whole road from design to laser through the program's own window: one
// shape on the design tab, Send to Laser, the laser tab connecting directly
// to a fake controller, Start burn, and the controller receiving the very
// lines the engine made for that design.
#include <gtest/gtest.h>

#include <fstream>

#include <QLineEdit>
#include <QVBoxLayout>
#include "laser/picker_row.h"

#include "app_scope.h"
#include "child.h"
#include "design/burn_preview.h"
#include "design/design_screen.h"
#include "engine.h"
#include "fake_grbl.h"
#include "laser/connect_view.h"
#include "laser/laser_controller.h"
#include "laser/laser_machine.h"
#include "laser/laser_tab.h"
#include "laser/machine_view.h"
#include "laser_app_fixture.h"
#include "laser_controls.h"
#include "pill_button.h"
#include "shell/shell.h"
#include "shell_assembly.h"
#include "theme.h"

namespace {

// What a GRBL controller keeps of G-code text: one line per line, without
// blanks, comments or empty lines, in capitals.
std::vector<QByteArray> grblLines(const std::string& text) {
  std::vector<QByteArray> out;
  for (const QByteArray& raw : QByteArray::fromStdString(text).split('\n')) {
    QByteArray line;
    bool comment = false;
    for (char c : raw) {
      if (comment) {
        comment = c != ')';
        continue;
      }
      if (c == '(') comment = true;
      else if (c == ';') break;
      else if (c != ' ' && c != '\t' && c != '\r') line += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (!line.isEmpty() && line != "%") out.push_back(line);
  }
  return out;
}

TEST(EndToEnd, ADesignOfOneShapeBurnsOnTheLaserAsTheEngineMadeIt) {
  LaserAppFolder folder;
  FakeGrbl fake;
  const quint16 port = fake.listen();
  std::unique_ptr<AppState> state = folder.load();
  ShellAssembly assembly(*state);

  // The window as the program builds it.
  QWidget window;
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scope = assembly.scope(&window);
  auto* inner = new QVBoxLayout(scope);
  inner->setContentsMargins(0, 0, 0, 0);
  auto* shell = new Shell(scope);
  inner->addWidget(shell);
  layout->addWidget(scope);
  window.show();
  setDialogAnswerers([](const QString&, const QString&) { return true; },
                     [](const QString& m) { ADD_FAILURE() << "problem shown: " << m.toStdString(); });

  // One shape: a 30 × 20 mm rectangle outline.
  const std::string svg = (folder.path() / "one.svg").string();
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
                        "<rect x='10' y='10' width='30' height='20' fill='none' stroke='black'/></svg>";
  ASSERT_FALSE(state->run("importDrawing", Json{{"kind", "svg"}, {"data", "file:" + svg}, {"name", "one.svg"}}));
  ASSERT_EQ((*state->view())["shapes"].size(), 1u);
  // The engine's own burn of this design, made before anything is sent.
  const std::string expected = Engine::shared().call("prepareBurn", Json::object())["text"].get<std::string>();
  const std::vector<QByteArray> want = grblLines(expected);
  ASSERT_GT(want.size(), 4u);

  // Send to Laser on the design tab, then on its preview.
  PillButton* send = child<PillButton>(child<DesignScreen>(shell, "designScreen"), "sendButton");
  ASSERT_TRUE(send->isEnabled());
  send->click();
  BurnPreview* preview = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (preview = scope->findChild<BurnPreview*>()) != nullptr; }));
  child<PillButton>(preview, "previewSend")->click();
  ASSERT_EQ(state->tab(), AppTab::laser);
  ASSERT_TRUE(state->pendingJob());

  // The laser tab: connect directly by address.
  auto* tab = qobject_cast<LaserTab*>(child<QWidget>(shell, "laserTab"));
  ASSERT_TRUE(tab);
  ASSERT_TRUE(waitUntil([&] { return tab->isVisible(); }));
  auto* connect = qobject_cast<ConnectView*>(tab->current());
  ASSERT_TRUE(connect);
  EXPECT_FALSE(connect->readyText().isEmpty());  // the job waits
  child<PickerRow>(connect, "modePicker")->choose(false);
  child<QLineEdit>(connect, "hostField")->setText("127.0.0.1");
  child<QLineEdit>(connect, "portField")->setText(QString::number(port));
  child<LinkText>(connect, "connectRow")->tap();
  MachineView* machineView = nullptr;
  LaserMachine& machine = assembly.laser().machine();
  ASSERT_TRUE(waitUntil([&] {
    machineView = qobject_cast<MachineView*>(tab->current());
    return machineView && machine.status().has_value();
  }));

  // Start burn, answered yes, runs to completion.
  const size_t before = fake.lines.size();
  auto* start = static_cast<Tappable*>(machineView->jobControl("Start burn"));
  ASSERT_TRUE(start);
  start->tap();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto& p = machine.progress();
        return p && p->state.kind == JobStateKind::completed;
      },
      30000));
  EXPECT_EQ(machine.progress()->total, static_cast<int>(want.size()));
  // The controller's identity is asked for once it is first heard, which
  // may be after the job was started; only the G-code is the job's.
  std::vector<QByteArray> got;
  for (size_t i = before; i < fake.lines.size(); ++i)
    if (!fake.lines[i].startsWith('$')) got.push_back(fake.lines[i]);
  EXPECT_EQ(got, want);
  EXPECT_EQ(fake.overflows.load(), 0);
  setDialogAnswerers({}, {});
}

}  // namespace
