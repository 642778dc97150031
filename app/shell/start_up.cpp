/*
 * Turns environment switches into start-up decisions and carries them out. planStartUp() and the
 * parsing functions work on plain text and report bad input through empty results or a refusal.
 * continueStartUp() is the entry for the running part: it waits for the bridge host, then for
 * devSetUp(), and then either takes a screenshot or reconnects. The steps are coroutines on the
 * event loop, so the window stays responsive while they wait; the state and the laser controller
 * must outlive them.
 */
#include "shell/start_up.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_state.h"
#include "engine.h"
#include "fmt.h"
#include "laser/bridge_controller.h"
#include "laser/bridge_host.h"
#include "laser/laser_controller.h"
#include "pending_job.h"

using namespace std::chrono_literals;

namespace {
constexpr const char* kDefaultScreenshotDelay = "3";
constexpr int kJogWaits = 20;

// An attached laser that nobody drives: a jog now moves the head.
bool jogReady(LaserController& laser) {
  const BridgeController* bridge = laser.bridge();
  if (!bridge || !bridge->status()) return false;
  const auto& m = bridge->status()->machine;
  return m.connected && m.controller == "none";
}

// Runs the switches in a fixed order: connect, jog, import, send. Connecting comes first because
// the jog needs a bridge, and importing precedes sending so that the burn includes the drawing. A
// refusal is printed and the next switch still gets its turn. The lookup is taken by value because
// it is used again after the waits.
QCoro::Task<> devSetUp(AppState* state, LaserController& laser, EnvLookup env) {
  if (auto connect = env("ORVA_CONNECT")) {
    if (auto parts = splitConnect(*connect)) {
      if (const auto port = connectPort(parts->second)) {
        // Caught here so that a failed connection doesn't cancel the switches that follow;
        // exceptions from the later steps end the start-up in continueStartUp().
        try {
          co_await laser.useBridge(parts->first, *port);
        } catch (const std::exception& e) {
          std::cerr << "ORVA_CONNECT: " << e.what() << std::endl;
        }
      } else {
        std::cerr << "ORVA_CONNECT: \"" << parts->second << "\" is not a port number from 1 to 65535." << std::endl;
      }
    }
  }
  if (auto jog = env("ORVA_JOG")) {
    if (auto parts = splitJog(*jog)) {
      if (!parts->line) {
        std::cerr << "ORVA_JOG: " << parts->refusal << std::endl;
      } else {
        // Polls up to 20 times, 500 ms apart, so at least 10 seconds pass before it gives up. The
        // jog is sent even then, provided there is a bridge, and the bridge's refusal is printed.
        for (int i = 0; i < kJogWaits && !jogReady(laser); ++i) {
          co_await QCoro::sleepFor(500ms);
          co_await laser.refresh();
        }
        if (BridgeController* bridge = laser.bridge()) {
          if (auto refused = co_await bridge->command(*parts->line)) std::cerr << "ORVA_JOG: " << *refused << std::endl;
        }
      }
    }
  }
  if (auto path = env("ORVA_IMPORT")) {
    if (auto refused = state->run("importDrawing", importArguments(*path)))
      std::cerr << "ORVA_IMPORT: " << *refused << std::endl;
  }
  if (env("ORVA_SEND") == std::optional<std::string>("1")) {
    Json burn = state->engine().call("prepareBurn");
    state->setPendingJob(PendingJob::fromText(burn.at("name").get<std::string>(), burn.at("text").get<std::string>()));
  }
}

// Waits, saves the picture, stops the bridge host and ends the program. An unusable delay only
// prints a message, and the program keeps running without a picture.
QCoro::Task<> takeScreenshot(std::string path, LaserController* laser, QPointer<QWidget> screen, EnvLookup env) {
  const auto after = env("ORVA_SCREENSHOT_AFTER");
  const auto delay = screenshotDelay(after.value_or(kDefaultScreenshotDelay));
  if (!delay) {
    std::cerr << "ORVA_SCREENSHOT_AFTER: \"" << after.value_or("") << "\" is not a number of seconds." << std::endl;
    co_return;
  }
  co_await QCoro::sleepFor(std::chrono::milliseconds(*delay));
  // The widget may have been destroyed during the wait; the guarded pointer is then null.
  if (!screen) co_return;
  // The whole window content at physical pixel size.
  const QPixmap picture = screen->grab();
  QImageWriter writer(QString::fromStdString(path), "png");
  if (!writer.write(picture.toImage()))
    std::cerr << "ORVA_SCREENSHOT: " << writer.errorString().toStdString() << std::endl;
  co_await laser->bridgeHost().stop();
  QCoreApplication::exit(0);
}
}  // namespace

// A variable that is set but empty gives an empty string, not nothing, so for the switches that
// only test for presence it counts as given.
EnvLookup processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
}

StartPlan planStartUp(const EnvLookup& env) {
  StartPlan plan;
  plan.laserTab = env("ORVA_TAB") == std::optional<std::string>("laser");
  plan.screenshot = env("ORVA_SCREENSHOT");
  // A screenshot run or an explicit connection excludes going back to the last bridge.
  plan.reconnect = !plan.screenshot && !env("ORVA_CONNECT");
  return plan;
}

std::optional<int> screenshotDelay(const std::optional<std::string>& value) {
  const std::string text = value.value_or(kDefaultScreenshotDelay);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Comparing the end pointer rejects trailing text such as "3s". The limit of 86400 seconds, one
  // day, gives 86,400,000 ms, which fits an int.
  if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
    return std::nullopt;
  // strtod also takes "0x10", "1e3" and leading blanks, so the characters are checked as well.
  // "2.5" passes and becomes 2500.
  for (char c : text)  // decimal only: no hexadecimal or exponent forms
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')) return std::nullopt;
  return static_cast<int>(std::lround(seconds * 1000));
}

// The kind is the lower-case text after the last dot, and the name is what follows the last slash:
// "/tmp/Box.SVG" gives "svg" and "Box.SVG". Without a dot the whole path serves as the kind.
Json importArguments(const std::string& path) {
  const auto dot = path.rfind('.');
  std::string kind = dot == std::string::npos ? path : path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return Json{{"kind", kind}, {"data", engineFileData(path)}, {"name", name}};
}

// "bridge:9000" gives "bridge" and "9000"; no colon or a second one gives nothing. Either part may
// be empty; connectPort() then rejects an empty port.
std::optional<std::pair<std::string, std::string>> splitConnect(const std::string& value) {
  const auto colon = value.find(':');
  if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) return std::nullopt;
  return std::make_pair(value.substr(0, colon), value.substr(colon + 1));
}

std::optional<int> connectPort(const std::string& text) {
  // Digits only: a sign or a blank would slip past a number reader.
  if (text.empty()) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
    // Checked at each digit, so the number never grows past 655359 and can't overflow however long
    // the text is. Leading zeros are accepted: "0080" is 80.
    if (port > 65535) return std::nullopt;
  }
  if (port < 1) return std::nullopt;
  return port;
}

// Has two kinds of failure: a wrong number of commas gives nothing, which devSetUp() passes over
// silently, while two parts that aren't both numbers give a plan with a refusal to print.
std::optional<JogPlan> splitJog(const std::string& value) {
  const auto comma = value.find(',');
  if (comma == std::string::npos || value.find(',', comma + 1) != std::string::npos) return std::nullopt;
  // Only two finite numbers reach the laser, and in the number form the
  // laser is always sent: nothing else of the text goes on the line.
  auto number = [](const std::string& text) -> std::optional<double> {
    if (text.empty() || text.size() > 32) return std::nullopt;
    for (char c : text)
      if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Catches text made of allowed characters that is still no number, such as "1-2", where strtod
    // stops after the 1.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  const std::string xs = value.substr(0, comma), ys = value.substr(comma + 1);
  const auto x = number(xs), y = number(ys);
  JogPlan plan;
  if (!x || !y) {
    plan.refusal = "\"" + value + "\" is not two distances in millimetres, like 5,-2.5; nothing was sent.";
    return plan;
  }
  // A Grbl jog command: G91 makes the distances relative to the present position, G21 sets
  // millimetres, and F3000 is the feed in millimetres per minute.
  plan.line = "$J=G91G21X" + fmt(*x) + "Y" + fmt(*y) + "F3000";
  return plan;
}

// The plan and the lookup are taken by value, since the caller's copies may be gone when the
// coroutine resumes.
QCoro::Task<> continueStartUp(AppState* state, LaserController* laser, QWidget* screen, StartPlan plan, EnvLookup env) {
  try {
    co_await laser->bridgeHost().launch();
    co_await devSetUp(state, *laser, env);
  } catch (const std::exception& e) {
    // The screens keep running; the remaining start-up steps are left out.
    std::cerr << "Orva: " << e.what() << std::endl;
    co_return;
  }
  if (plan.screenshot) {
    // Not awaited: a QCoro task starts at once and carries on by itself when the returned object
    // is dropped.
    takeScreenshot(*plan.screenshot, laser, QPointer<QWidget>(screen), env);
  } else if (plan.reconnect) {
    laser->reconnectLast();
  }
}
