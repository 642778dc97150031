// A stand-in engine library for the laser tests: it answers "job" and "frame"
// in the real engine's formats (and its refusals "Empty" and "LineTooLong"),
// and "lastRequest" with the last "job" or "frame" request it saw.

#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/include/orva_ffi.h"

using Json = nlohmann::ordered_json;

namespace {
// Guards lastRequest alone; job and frame work on the caller's own parsed request and need no
// lock.
std::mutex mutex;
// Null until a first request is stored, so an early "lastRequest" answers {"ok": null}.
Json lastRequest;

// Cuts the comment first, so that the blanks before it become trailing ones and go too: "  G1 X5 ;
// cut\r" becomes "G1 X5". Blanks inside the line stay and count towards its length.
std::string clean(std::string line) {
  if (auto c = line.find(';'); c != std::string::npos) line.erase(c);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first);
}

Json job(const Json& req) {
  const std::string text = req.at("text").get<std::string>();
  // Looked for in the whole text, because clean() takes comments off the lines below.
  const bool atLaser = text.find("; Orva origin: laser position") != std::string::npos;
  Json lines = Json::array();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  // Reversed extremes: the first value found replaces both, and an axis never seen keeps its
  // maximum below its minimum.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  bool constant = false;
  while (std::getline(in, raw)) {
    ++number;
    std::string line = clean(raw);
    if (line.empty()) continue;
    // The limit applies to the cleaned line, but the number counts raw lines, blank and comment
    // lines included.
    if (line.size() > 79)
      throw std::runtime_error("LineTooLong { line_number: " + std::to_string(number) +
                               ", length: " + std::to_string(line.size()) + " }");
    if (line.find("M3") != std::string::npos) constant = true;
    for (char axis : {'X', 'Y'}) {
      auto at = line.find(axis);
      if (at == std::string::npos) continue;
      // Reads the first X and the first Y of a line; strtod stops at the next letter, so "X10Y20"
      // gives 10, then 20.
      double v = std::strtod(line.c_str() + at + 1, nullptr);
      if (axis == 'X') minX = std::min(minX, v), maxX = std::max(maxX, v);
      else minY = std::min(minY, v), maxY = std::max(maxY, v);
    }
    // A line with U+FFFD goes back raw, so the character shows even where it stood in a trailing
    // comment.
    lines.push_back(raw.find("\xEF\xBF\xBD") != std::string::npos ? raw : line);
  }
  if (lines.empty()) throw std::runtime_error("Empty");
  Json bounds = nullptr;
  // Needs both axes: a job that names only X keeps null bounds and a null outline.
  if (maxX >= minX && maxY >= minY) {
    double dx = 0, dy = 0;
    // Moves the corner, not the size: X10 to X60 and Y20 to Y45 with placeAt [5, 5] give [15, 25,
    // 50, 25].
    if (auto p = req.find("placeAt"); p != req.end()) dx = (*p)[0].get<double>(), dy = (*p)[1].get<double>();
    bounds = Json::array({minX + dx, minY + dy, maxX - minX, maxY - minY});
  }
  Json outline = nullptr;
  if (!bounds.is_null())
    outline = Json::array({Json::array({minX, minY}), Json::array({maxX, minY}), Json::array({maxX, maxY})});
  return Json{{"name", req.at("name")},
              {"lines", lines},
              {"bounds", bounds},
              {"outline", outline},
              {"usesConstantPower", constant},
              {"startsAtLaserPosition", atLaser && !req.contains("placeAt")}};
}

Json frame(const Json& req) {
  Json lines = Json::array();
  // A box is x, y, width and height: [10, 20, 30, 5] moves to X10 Y20, then X40, then Y25. It
  // needs "feed", while the outline form doesn't read it.
  if (auto box = req.find("box"); box != req.end()) {
    double x = (*box)[0], y = (*box)[1], w = (*box)[2], h = (*box)[3];
    lines.push_back("G0X" + std::to_string(x) + "Y" + std::to_string(y));
    lines.push_back("G1X" + std::to_string(x + w) + "F" + std::to_string(req.at("feed").get<double>()));
    lines.push_back("G1Y" + std::to_string(y + h));
  } else {
    for (const auto& p : req.at("outline")) lines.push_back("G1X" + std::to_string(p[0].get<double>()));
  }
  lines.push_back("M5");
  return Json{{"lines", lines}};
}

// The bytes carry no terminating zero, so the length is the only end mark. The caller owns them
// until it hands them to orva_free, whose delete[] matches this new[].
uint8_t* reply(const Json& value, intptr_t* length) {
  const std::string text = value.dump();
  auto* out = new uint8_t[text.size()];
  std::memcpy(out, text.data(), text.size());
  *length = static_cast<intptr_t>(text.size());
  return out;
}
}  // namespace

// Standard exceptions, from a parse error to a refusal thrown in job(), become an "error" reply
// here, so they don't cross the C boundary.
extern "C" ORVA_API uint8_t* orva_call(const uint8_t* request, intptr_t request_length, intptr_t* reply_length) {
  try {
    Json req = Json::parse(std::string(reinterpret_cast<const char*>(request), static_cast<size_t>(request_length)));
    const std::string cmd = req.at("cmd");
    if (cmd == "lastRequest") {
      std::lock_guard lock(mutex);
      return reply(Json{{"ok", lastRequest}}, reply_length);
    }
    {
      // Stored before the command runs, so a refused request can be looked at too. The lock ends
      // with this block, before the job is worked out.
      std::lock_guard lock(mutex);
      lastRequest = req;
      if (cmd == "job")
        lastRequest.erase("text"), lastRequest["textStart"] = req.at("text").get<std::string>().substr(0, 60);
    }
    if (cmd == "job") return reply(Json{{"ok", job(req)}}, reply_length);
    if (cmd == "frame") return reply(Json{{"ok", frame(req)}}, reply_length);
    return reply(Json{{"error", "Unknown command " + cmd}}, reply_length);
  } catch (const std::exception& e) {
    return reply(Json{{"error", e.what()}}, reply_length);
  }
}

extern "C" ORVA_API void orva_free(uint8_t* reply, intptr_t) { delete[] reply; }
