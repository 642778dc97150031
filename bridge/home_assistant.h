#pragma once
// What the rest of the bridge asks of the Home Assistant link. The MQTT link
// fills this in; until it is there the bridge reports the link as off.
#include <string>

namespace bridge {

struct HAStatus {
  bool enabled = false;
  bool connected = false;
  std::string broker;
  std::string error;
};

class HomeAssistantLink {
 public:
  virtual ~HomeAssistantLink() = default;
  virtual HAStatus status() const = 0;
};

class NoHomeAssistant : public HomeAssistantLink {
 public:
  HAStatus status() const override { return {}; }
};

}  // namespace bridge
