#pragma once
// Whether a request's Host header names this bridge. A page of another site
// can point its own name at the bridge's address (DNS rebinding); its
// requests then carry that foreign name, which is how they are told apart.
#include <mutex>
#include <string>
#include <string_view>

namespace bridge {

class HostCheck {
 public:
  // True for "localhost", loopback addresses, this machine's own addresses,
  // its host name (bare and under ".local") and the announced ".local" name,
  // each with any port.
  bool namesBridge(std::string_view hostHeader) const;

  // The name the LAN announcement gives the bridge ("orva.local"), or empty.
  void setAnnouncedName(std::string name);

 private:
  mutable std::mutex mutex_;
  std::string announced_;
};

}  // namespace bridge
