/*
 * Turns the current design into lines for the laser and runs them. It refreshes the laser, asks
 * the engine for the outline and the box, then for the frame's lines, and hands those to the laser
 * controller. Expected obstacles come back as a message for the user, malformed engine replies are
 * thrown, and otherwise the result of the laser's run is returned.
 */
#include "design/frame_design.h"

#include <stdexcept>
#include <vector>

#include "app_state.h"
#include "laser/laser_controller.h"

QCoro::Task<std::optional<std::string>> frameDesign(AppState& app, LaserController& laser, bool outline) {
  Engine& engine = app.engine();
  if (!laser.isConnected()) co_return std::string("Connect to the laser on the Laser tab first.");
  co_await laser.refresh();
  // Read after the refresh: the design may have changed while it ran.
  const std::shared_ptr<const Json> current = app.view();
  auto bounds = current->find("burnBounds");
  if (bounds == current->end() || bounds->is_null())
    co_return std::string("There's nothing to frame yet. Add shapes to a layer that has \"Burn this layer\" on.");
  const auto position = laser.laserPosition();
  // An unknown position goes to the engine as null; the missing box in its reply is what ends the
  // call.
  Json at = position ? Json::array({position->x(), position->y()}) : Json();
  Json reply = engine.call("frameOutline", Json{{"laserPosition", at}});
  if (!reply.is_object()) throw std::runtime_error("The engine's frame outline is not an object.");
  auto box = reply.find("box");
  if (box == reply.end() || box->is_null()) co_return std::string("Orva doesn't know where the laser is yet.");
  const Json& view = *current;
  Json args = Json::object();
  // The stored percentage becomes a fraction: 5 goes in as 0.05.
  args["power"] = app.framePower() / 100;
  // A limit known from the laser wins over the one in the design's bed.
  if (auto maxS = laser.maxPower()) args["maxS"] = *maxS;
  else args["maxS"] = view.at("bed").at("maxPower");
  args["feed"] = app.frameSpeed();
  if (auto bed = laser.bedSize()) args["bed"] = Json::array({0, 0, bed->width(), bed->height()});
  else args["bed"] = nullptr;
  const Json& origin = view.at("origin");
  if (origin.value("mode", std::string()) == "laserPosition" && position)
    args["returnTo"] = Json::array({position->x(), position->y()});
  else args["returnTo"] = nullptr;
  auto line = reply.find("outline");
  // A missing outline falls back to the box, so exactly one of the two keys is sent.
  if (outline && line != reply.end() && !line->is_null()) args["outline"] = *line;
  else args["box"] = *box;
  Json frame = engine.call("frame", args);
  if (!frame.is_object() || !frame.contains("lines") || !frame["lines"].is_array())
    throw std::runtime_error("The engine's frame has no list of lines.");
  std::vector<std::string> lines;
  for (const auto& l : frame["lines"]) {
    if (!l.is_string()) throw std::runtime_error("The engine's frame holds a line that is not a text.");
    lines.push_back(l.get<std::string>());
  }
  co_return co_await laser.runFrame(lines);
}
