#pragma once
// The bridge's settings record and its JSON form (the settings file and the
// settings routes share it).
#include <cstdint>
#include <string>

#include "lenient_json.h"

namespace bridge {

struct Config {
  std::string serialPort;
  int64_t baud = 0;
  std::string httpAddr = ":8023";
  std::string rawAddr = ":23";
  std::string name;
  std::string cameraDevice;
  int64_t cameraWidth = 0;
  int64_t cameraHeight = 0;
  int64_t cameraFocus = -1;
  std::string mqttBroker;
  std::string mqttUsername;
  std::string mqttPassword;
  std::string mqttPrefix;
  bool mqttCamera = true;
  bool setupDone = false;

  bool operator==(const Config&) const = default;
};

// The defaults, with the name taken from this computer's host name.
Config defaultConfig();

// All fifteen keys in their fixed order.
Json configToJson(const Config& config);

// Decodes the lenient members over `config`; throws JsonError on a wrong type.
void decodeConfigOver(Config& config, const LenientObject& members);

// The settings file's text: indented JSON and exactly one final line feed.
std::string encodeConfigFile(const Config& config);

// ~/.config/orva-bridge/config.json (XDG_CONFIG_HOME when set), or
// "orva-bridge.json" in the working folder when no such folder can be named.
std::string defaultConfigPath();

}  // namespace bridge
