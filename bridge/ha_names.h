#pragma once
// What the Home Assistant link derives from the settings: its own settings
// record, the node id its topics and entities are named by, and the broker
// address in the form the MQTT client takes.
#include <string>
#include <string_view>

#include "config.h"

namespace bridge {

struct HaSettings {
  std::string broker;  // trimmed; empty switches the link off
  std::string user;
  std::string pass;    // goes to the broker and nowhere else
  std::string prefix;  // discovery prefix, "homeassistant" when unset
  std::string name;
  std::string page;  // the web page's address for the device's link
  bool camera = true;
  bool operator==(const HaSettings&) const = default;
};

// `pageHost` is the name the web page is reached by ("workshop-pc-orva.local").
HaSettings haSettingsOf(const Config& config, const std::string& pageHost);

// The node id of a bridge's name ("Workshop laser" → "orva_workshop_laser"),
// with "_" and `suffix` after it when one is given: two bridges of the same
// name on one broker must not share a client id or a device.
std::string nodeId(std::string_view name, std::string_view suffix = {});

// "192.0.2.10" → "tcp://192.0.2.10:1883", "mqtts://b" → "mqtts://b:8883",
// "fe80::1" → "tcp://[fe80::1]:1883"; an address with a port stays as given.
std::string brokerUrl(std::string_view broker);

// The address as the MQTT client library spells it ("tls://" is its "ssl://").
std::string clientUrl(const std::string& url);

// True for the schemes whose link is encrypted and the broker's certificate
// checked.
bool isEncryptedUrl(const std::string& url);

// A short id for this computer that stays the same across restarts: a hash
// of the machine id (never the id itself, which is meant to stay private).
std::string machineSuffix();

}  // namespace bridge
