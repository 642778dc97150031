#pragma once
// What the Home Assistant link publishes: the discovery documents of the
// device's entities and the state document its sensors read.
#include <chrono>
#include <string>
#include <vector>

#include "ha_names.h"
#include "lenient_json.h"
#include "machine.h"

namespace bridge {

struct HaEntity {
  std::string component;  // "sensor", "binary_sensor", "button" or "camera"
  std::string object;
  Json config;  // the discovery document, keys sorted

  // prefix/component/node/object/config
  std::string topic(const std::string& prefix, const std::string& node) const;
};

// Twelve entities, thirteen with the camera. `base` may be empty when only
// components and objects are wanted.
std::vector<HaEntity> haEntities(const std::string& node, const std::string& base, const HaSettings& settings);

// The state document as compact JSON.
std::string haState(std::chrono::system_clock::time_point now, const Snapshot& snapshot);

// The laser's state in words.
std::string laserLabel(const Snapshot& snapshot);

// Home Assistant refuses a state of more than 255 characters: such a text
// is cut to 255, never inside a character.
std::string fitState(const std::string& text);

}  // namespace bridge
