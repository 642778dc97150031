#pragma once
// What the bridge road's tests share: the application object, a real bridge
// program in front of a fake laser, a fresh data folder for an application
// state, waits on conditions that last while anything moves, and a canned
// HTTP peer for replies no real bridge gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"

#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bridge_process.h"
#include "engine_writes.h"
#include "event_wait.h"
#include "fake_camera_folder.h"
#include "fake_grbl.h"
#include "laser_controls.h"
#include "mdns_lab.h"
#include "qt_threads_end.h"
#include "shell_assembly.h"
#include "task_wait.h"
#include "test_helpers.h"
#include "test_paths.h"
#include "theme.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline QApplication& roadApp() {
  static int argc = 1;
  static char name[] = "laser_bridge_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::signal(SIGPIPE, SIG_IGN);
    // The bridges these tests start, the local bridge host's included, never
    // reach this computer's own bus, so none is announced on its network;
    // this process's own browsing hears the labs' buses only.
    MdnsLab::keepSystemBusForLabs(noBus());
    // Screens need the engine's design view: the real engine library.
    ::setenv("ORVA_FFI", orva_test::inBin("liborva_ffi.so").c_str(), 1);
    orva_test::QtThreadsEnd::atProgramEnd();
    auto* a = new QApplication(argc, argv);
    applyOrvaTheme(*a);
    return a;
  }();
  return *app;
}

// Fails once nothing has moved for `timeoutMs`: neither the condition nor
// this process, nor the bridges it started (see progress_wait.h).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
  return orva_test::waitWhileMoving(condition, std::chrono::milliseconds(timeoutMs));
}

// The text of what a task raised, or none when it finished.
template <class T>
std::optional<std::string> failure(QCoro::Task<T> task) {
  try {
    finish(std::move(task));
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Whether every thread of that process has stopped (SIGSTOP takes effect
// a moment after kill returns: a thread on another processor may still
// answer one request).
inline bool allStopped(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    if (state != 'T' && state != 't') return false;
    any = true;
  }
  return any;
}

// The bridge program on a loopback port of its own, its laser the fake on
// a pseudo-terminal in the test's folder. Given a fake-camera folder (see
// FakeCameraFolder), the bridge is orva-bridge-fakecam with that camera.
class RunningBridge {
 public:
  explicit RunningBridge(const std::filesystem::path& dir, nlohmann::json extra = nlohmann::json::object(),
                         FakeGrbl::Options laser = {}, std::filesystem::path fakeCamera = {})
      : dir_(dir), fakeCamera_(std::move(fakeCamera)) {
    fake_ = std::make_unique<FakeGrbl>(dir.string(), laser);
    port_ = freeLoopbackPort();
    nlohmann::json c = {{"httpAddr", "127.0.0.1:" + std::to_string(port_)},
                        {"rawAddr", ""},
                        {"serialPort", fake_->port()},
                        {"baud", 115200},
                        {"name", "Workshop"}};
    c.update(extra);
    std::ofstream(dir / "config.json") << c.dump();
  }
  ~RunningBridge() { process_.reset(); }

  // Starts the program and waits until its laser is read.
  void start() {
    std::vector<std::string> env;
    std::string program;
    if (!fakeCamera_.empty()) {
      env.push_back("ORVA_FAKE_CAMERA=" + fakeCamera_.string());
      program = fakeCameraBridgeProgram();
    }
    process_ = std::make_unique<BridgeProcess>(std::vector<std::string>{"-config", (dir_ / "config.json").string()}, 20,
                                               std::vector<std::string>{}, env, program);
    ASSERT_TRUE(process_->waitLog("web page and job API on 127.0.0.1:" + std::to_string(port_)));
    ASSERT_TRUE(process_->waitLog("bed 400 × 300 mm")) << [&] {
      std::string log;
      for (const auto& l : process_->lines()) log += "\n  " + l;
      return log;
    }();
  }
  void end() {
    if (!process_) return;
    process_->signal(SIGTERM);
    process_->waitExit();
    process_.reset();
  }

  // Freezes the program until thaw(): it keeps its sockets and answers nothing.
  void freeze() {
    process_->signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return allStopped(process_->pid()); }));
  }
  void thaw() { process_->signal(SIGCONT); }

  FakeGrbl& fake() { return *fake_; }
  BridgeProcess& process() { return *process_; }
  int port() const { return port_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path fakeCamera_;
  std::unique_ptr<FakeGrbl> fake_;
  int port_ = 0;
  std::unique_ptr<BridgeProcess> process_;
};

// A window of the program's size holding `Content` inside the scope the shell
// puts over its screens.
template <class Content>
struct ScopedWindow {
  QWidget window;
  Content* content;
  explicit ScopedWindow(ShellAssembly& assembly) {
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scope = assembly.scope(&window);
    auto* inner = new QVBoxLayout(scope);
    inner->setContentsMargins(0, 0, 0, 0);
    content = new Content(scope);
    inner->addWidget(content);
    layout->addWidget(scope);
    window.show();
  }
};

// A data folder of its own for an application state (ORVA_HOME).
class DataFolder {
 public:
  explicit DataFolder(const std::filesystem::path& dir) : path_(dir / "home") {
    std::filesystem::create_directories(path_);
    ::setenv("ORVA_HOME", path_.c_str(), 1);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test with a real bridge in front of the fake laser and, on first use,
// an application state in a data folder of its own.
class BridgeAppTest : public ::testing::Test {
 protected:
  // With a camera, the bridge is orva-bridge-fakecam, its camera driven from
  // the folder `camera` holds.
  explicit BridgeAppTest(std::string tag, bool withCamera = false) : tag_(std::move(tag)), withCamera_(withCamera) {}
  void SetUp() override {
    roadApp();
    dir = uniqueTempDir(tag_);
    if (withCamera_) camera = std::make_unique<FakeCameraFolder>(dir / "camera");
    bridge = std::make_unique<RunningBridge>(dir, nlohmann::json::object(), FakeGrbl::Options{},
                                             camera ? camera->path() : std::filesystem::path());
    beforeStart();
    bridge->start();
  }
  void TearDown() override {
    setDialogAnswerers({}, {});
    shellAssembly.reset();
    state.reset();
    bridge.reset();
    letEngineWritesLand(dir);
    std::filesystem::remove_all(dir);
  }
  // What the test sets up before the bridge starts (the camera's first picture).
  virtual void beforeStart() {}
  AppState& app() {
    if (!state) {
      home = std::make_unique<DataFolder>(dir);
      state = AppState::load();
    }
    return *state;
  }
  // What the shell builds beside the state, on first use.
  ShellAssembly& assembly() {
    if (!shellAssembly) shellAssembly = std::make_unique<ShellAssembly>(app());
    return *shellAssembly;
  }

  std::filesystem::path dir;
  std::unique_ptr<FakeCameraFolder> camera;
  std::unique_ptr<RunningBridge> bridge;
  std::unique_ptr<DataFolder> home;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ShellAssembly> shellAssembly;

 private:
  std::string tag_;
  bool withCamera_;
};

// An HTTP peer that answers each request with the next canned reply, or
// keeps it waiting when the reply is empty until `release` answers it (the
// longest waiting first); it remembers every request.
class CannedPeer {
 public:
  CannedPeer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
      }
    });
  }
  int port() const { return server_.serverPort(); }
  void answer(QByteArray reply) { replies_.push_back(std::move(reply)); }
  const std::vector<QByteArray>& requests() const { return requests_; }
  size_t waiting() const { return held_.size(); }
  void release(const QByteArray& reply) {
    if (held_.empty()) return;
    if (held_.front()) held_.front()->write(reply);
    held_.erase(held_.begin());
  }

  static QByteArray http(int code, const QByteArray& body, const QByteArray& type = "application/json",
                         const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(code) + " X\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
  }

 private:
  void read(QTcpSocket* s) {
    QByteArray& buf = buffers_[s];
    buf += s->readAll();
    for (;;) {
      const qsizetype end = buf.indexOf("\r\n\r\n");
      if (end < 0) return;
      qsizetype length = 0;
      for (const QByteArray& line : buf.left(end).split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (buf.size() < end + 4 + length) return;
      requests_.push_back(buf.left(end + 4 + length));
      buf.remove(0, end + 4 + length);
      QByteArray reply = replies_.empty() ? QByteArray() : replies_.front();
      if (!replies_.empty()) replies_.erase(replies_.begin());
      if (!reply.isEmpty()) s->write(reply);
      else held_.emplace_back(s);
    }
  }

  QTcpServer server_;
  std::vector<QByteArray> replies_;
  std::vector<QByteArray> requests_;
  std::vector<QPointer<QTcpSocket>> held_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};
