/*
 * Builds the default settings, converts them to and from JSON and picks the path of their file.
 * Decoding writes over a Config that is already filled, so a key missing from the file keeps the
 * value it had. Each key must be spelled alike in both directions, or a saved value won't come
 * back at the next start.
 */
#include "config.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace bridge {

Config defaultConfig() {
  Config c;
  // The extra zeroed byte is never offered to gethostname, so even a cut-off name ends in a null.
  char host[HOST_NAME_MAX + 1] = {};
  c.name = "Orva Bridge on ";
  if (gethostname(host, sizeof host - 1) == 0) c.name += host;
  return c;
}

Json configToJson(const Config& c) {
  Json j = Json::object();
  j["serialPort"] = c.serialPort;
  j["baud"] = c.baud;
  j["httpAddr"] = c.httpAddr;
  j["rawAddr"] = c.rawAddr;
  j["name"] = c.name;
  j["cameraDevice"] = c.cameraDevice;
  j["cameraWidth"] = c.cameraWidth;
  j["cameraHeight"] = c.cameraHeight;
  j["cameraFocus"] = c.cameraFocus;
  j["mqttBroker"] = c.mqttBroker;
  j["mqttUsername"] = c.mqttUsername;
  j["mqttPassword"] = c.mqttPassword;
  j["mqttPrefix"] = c.mqttPrefix;
  j["mqttCamera"] = c.mqttCamera;
  j["setupDone"] = c.setupDone;
  return j;
}

// A throw leaves the members read before it already changed, so the caller must discard `c`.
void decodeConfigOver(Config& c, const LenientObject& m) {
  m.read("serialPort", c.serialPort);
  m.read("baud", c.baud);
  m.read("httpAddr", c.httpAddr);
  m.read("rawAddr", c.rawAddr);
  m.read("name", c.name);
  m.read("cameraDevice", c.cameraDevice);
  m.read("cameraWidth", c.cameraWidth);
  m.read("cameraHeight", c.cameraHeight);
  m.read("cameraFocus", c.cameraFocus);
  m.read("mqttBroker", c.mqttBroker);
  m.read("mqttUsername", c.mqttUsername);
  m.read("mqttPassword", c.mqttPassword);
  m.read("mqttPrefix", c.mqttPrefix);
  m.read("mqttCamera", c.mqttCamera);
  m.read("setupDone", c.setupDone);
}

std::string encodeConfigFile(const Config& config) { return writeIndented(configToJson(config)) + "\n"; }

std::string defaultConfigPath() {
  std::string base;
  // A variable that is set but empty counts as unset.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    return "orva-bridge.json";
  }
  return base + "/orva-bridge/config.json";
}

}  // namespace bridge
