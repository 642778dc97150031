/*
 * Builds the discovery documents from which Home Assistant creates the bridge's entities, and the
 * state document those entities read. haEntities turns the rows of a constant table into JSON
 * documents whose topics hang off base. The keys in that table have to match the ones haState
 * writes, because the value templates pick them out by name. laserLabel condenses a snapshot into
 * one phrase, and fitState cuts text to an accepted length before it enters the state document.
 * Nothing is kept between calls.
 */
#include "ha_entities.h"

#include <cmath>

#include "build_info.h"
#include "utf8.h"

namespace bridge {
namespace {

constexpr size_t kMaxStateCharacters = 255;

// The entity table: component, object, name, icon ("" for none), state key
// or button payload.
struct Row {
  const char* component;
  const char* object;
  const char* name;
  const char* icon;
  const char* key;
};

constexpr Row kRows[] = {
    {"sensor", "laser", "Laser", "mdi:laser-pointer", "state"},
    {"sensor", "job", "Job", "mdi:file-document-outline", "job"},
    {"sensor", "job_state", "Job state", "mdi:progress-check", "job_state"},
    {"sensor", "progress", "Job progress", "mdi:progress-clock", "progress"},
    {"sensor", "time_left", "Time left", "mdi:timer-sand", "time_left"},
    {"sensor", "x", "Head X", "mdi:axis-x-arrow", "x"},
    {"sensor", "y", "Head Y", "mdi:axis-y-arrow", "y"},
    {"binary_sensor", "connected", "Laser connected", "", "connected"},
    {"binary_sensor", "burning", "Burning", "", "busy"},
    {"button", "stop", "Stop", "mdi:stop-circle", "stop"},
    {"button", "pause", "Pause", "mdi:pause-circle", "pause"},
    {"button", "resume", "Resume", "mdi:play-circle", "resume"},
    {"camera", "camera", "Bed camera", "mdi:camera", ""},
};

// Further keys of some entities.
nlohmann::json extraKeys(const std::string& object) {
  if (object == "progress")
    return {{"unit_of_measurement", "%"}, {"state_class", "measurement"}, {"suggested_display_precision", 1}};
  if (object == "time_left") return {{"unit_of_measurement", "min"}, {"device_class", "duration"}};
  if (object == "x" || object == "y")
    return {{"unit_of_measurement", "mm"}, {"suggested_display_precision", 1}, {"entity_category", "diagnostic"}};
  if (object == "connected") return {{"entity_category", "diagnostic"}, {"device_class", "connectivity"}};
  if (object == "burning") return {{"device_class", "running"}};
  return nlohmann::json::object();
}

// Adding 0 turns a rounded -0 into 0.
double roundedTenth(double v) { return std::round(v * 10) / 10 + 0.0; }

const char* jobStateLabel(JobState s) {
  switch (s) {
    case JobState::Running:
      return "Running";
    case JobState::Paused:
      return "Paused";
    case JobState::PausedOnError:
      return "Held after an error";
    case JobState::Completed:
      return "Finished";
    case JobState::Stopped:
      return "Stopped";
    case JobState::Alarmed:
      return "Ended by an alarm";
    case JobState::Interrupted:
      return "Interrupted";
  }
  // The switch has no default, so a compiler can warn when a new JobState lacks a label; a value
  // not listed above falls back to jobStateName.
  return jobStateName(s);
}

// rfind with position 0 tries the start of the string and nowhere else, so "Hold:1" matches
// "Hold".
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

std::string HaEntity::topic(const std::string& prefix, const std::string& node) const {
  return prefix + "/" + component + "/" + node + "/" + object + "/config";
}

std::vector<HaEntity> haEntities(const std::string& node, const std::string& base, const HaSettings& settings) {
  // nlohmann::json keeps its keys sorted, the order the documents are written in.
  nlohmann::json device = {{"identifiers", {node}},
                           {"name", toValidUtf8(settings.name)},
                           {"manufacturer", "Orva"},
                           {"model", "Orva Bridge"},
                           {"sw_version", version()}};
  if (!settings.page.empty()) device["configuration_url"] = settings.page;
  std::vector<HaEntity> out;
  for (const Row& row : kRows) {
    std::string component = row.component;
    if (component == "camera" && !settings.camera) continue;
    nlohmann::json doc = extraKeys(row.object);
    doc["name"] = row.name;
    doc["unique_id"] = node + "_" + row.object;
    // Home Assistant no longer honours "object_id"; this names the entity.
    doc["default_entity_id"] = component + "." + node + "_" + row.object;
    doc["device"] = device;
    // The MQTT session writes "online" and "offline" to this topic, and its last will does too, so
    // all the entities become unavailable together.
    doc["availability_topic"] = base + "/status";
    if (*row.icon) doc["icon"] = row.icon;
    if (component == "sensor" || component == "binary_sensor") {
      doc["state_topic"] = base + "/state";
      // The row "x" gives "{{ value_json.x }}", which looks up that key in haState's document; a
      // key must be renamed in both places.
      doc["value_template"] = std::string("{{ value_json.") + row.key + " }}";
    } else if (component == "button") {
      doc["command_topic"] = base + "/command";
      doc["payload_press"] = row.key;
    } else {
      doc["topic"] = base + "/camera";
    }
    // dump() throws on invalid UTF-8, which a free-form device name could hold; hence the
    // toValidUtf8 on it above.
    out.push_back({component, row.object, Json::parse(doc.dump())});
  }
  return out;
}

// The order of the tests matters: a missing connection hides everything else, and a paused job
// outranks what the machine itself reports. A state word not known here is shown as it came, and
// "Connected" remains for a missing or empty one.
std::string laserLabel(const Snapshot& s) {
  if (!s.connected) return "Not connected";
  if (!s.answering) return "Not answering";
  if (s.job && (s.job->state == JobState::Paused || s.job->state == JobState::PausedOnError)) return "Paused";
  std::string state = s.status ? s.status->state : "";
  if (state == "Idle") return "Idle";
  if (state == "Run") return s.job && s.job->state == JobState::Running ? "Burning" : "Running";
  if (startsWith(state, "Hold")) return "Held";
  if (startsWith(state, "Door")) return "Lid open";
  if (startsWith(state, "Alarm")) return "Alarm";
  if (state == "Jog") return "Moving";
  if (state == "Home") return "Homing";
  if (!state.empty()) return state;
  return "Connected";
}

std::string fitState(const std::string& raw) {
  std::string text = toValidUtf8(raw);
  size_t i = 0, characters = 0;
  // i counts bytes while characters counts characters: 300 two-byte characters stop the loop at
  // 255 with i at 510, so 510 bytes are kept. For a shorter text i ends at its size and resize
  // changes nothing.
  while (i < text.size() && characters < kMaxStateCharacters) {
    i += utf8SequenceLength(text, i);
    ++characters;
  }
  text.resize(i);
  return text;
}

std::string haState(std::chrono::system_clock::time_point now, const Snapshot& s) {
  // Written in key order, as the discovery documents are.
  Json doc = Json::object();
  bool running = s.job && s.job->state == JobState::Running;
  // Null stands for a value that isn't known: the position while disconnected or without a status,
  // and the time left while no estimate can be made.
  Json progress = 0, timeLeft = nullptr, x = nullptr, y = nullptr;
  if (s.connected && s.status) {
    x = roundedTenth(s.status->wpos[0]);
    y = roundedTenth(s.status->wpos[1]);
  }
  if (s.job && s.job->total >= 1) {
    double f = static_cast<double>(s.job->done) / static_cast<double>(s.job->total);
    // Rounding to a thousandth first leaves one decimal in the percentage: 333 of 1000 gives 333 /
    // 10 = 33.3.
    progress = std::round(f * 1000) / 10;
    if (running && f > 0.02 && f < 1) {
      double minutes = std::chrono::duration<double, std::ratio<60>>(now - s.job->startedAt).count();
      // Assumes the rest goes at the pace so far: a quarter done after 10 minutes gives 0.75 * 10
      // / 0.25 = 30 minutes. Up to 2 % no estimate is made, since dividing by so small a fraction
      // makes it swing widely.
      timeLeft = static_cast<int64_t>(std::round((1 - f) * minutes / f));
    }
  }
  // ON and OFF are the default payloads of an MQTT binary sensor, and the discovery documents name
  // no others. A paused job counts as OFF.
  doc["busy"] = running ? "ON" : "OFF";
  doc["connected"] = s.connected ? "ON" : "OFF";
  doc["job"] = s.job ? fitState(s.job->name) : "None";
  doc["job_state"] = s.job ? jobStateLabel(s.job->state) : "None";
  doc["progress"] = progress;
  doc["state"] = fitState(laserLabel(s));
  doc["time_left"] = timeLeft;
  doc["x"] = x;
  doc["y"] = y;
  return writeCompact(doc);
}

}  // namespace bridge
