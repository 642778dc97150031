#pragma once
// The start-up decisions the environment switches make, and the developer
// switches run after the window shows. The decisions are plain values so
// that they can be checked without starting the program.
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

#include "json.h"

class AppState;
class LaserController;
class QWidget;

struct StartPlan {
  bool laserTab = false;                  // ORVA_TAB is exactly "laser"
  std::optional<std::string> screenshot;  // ORVA_SCREENSHOT's path
  bool reconnect = true;                  // reconnect the last bridge
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
EnvLookup processEnvironment();

StartPlan planStartUp(const EnvLookup& env);

// ORVA_SCREENSHOT_AFTER as whole milliseconds ("3" s when unset); nothing
// when it is not a decimal number.
std::optional<int> screenshotDelay(const std::optional<std::string>& value);

// The "importDrawing" arguments for ORVA_IMPORT's path.
Json importArguments(const std::string& path);

// ORVA_CONNECT's host and port when it splits at ":" into exactly two parts.
std::optional<std::pair<std::string, std::string>> splitConnect(const std::string& value);
// ORVA_CONNECT's port when the text is only digits of a number from 1 to
// 65535; nothing otherwise.
std::optional<int> connectPort(const std::string& text);

// ORVA_JOG's jog line, when the value splits at "," into exactly two parts;
// parts that are not finite numbers give a refusal instead of a line.
struct JogPlan {
  std::optional<std::string> line;
  std::string refusal;
};
std::optional<JogPlan> splitJog(const std::string& value);

// The start-up after the window shows: bridge host, developer switches, the
// screenshot or the reconnection. Errors end it with a line on stderr.
QCoro::Task<> continueStartUp(AppState* state, LaserController* laser, QWidget* screen, StartPlan plan, EnvLookup env);
