#pragma once
// The one error of the bridge road: its message is a finished sentence for
// the user, or the bridge's own error text.
#include <stdexcept>
#include <string>

class BridgeError : public std::runtime_error {
 public:
  explicit BridgeError(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
  friend bool operator==(const BridgeError& a, const BridgeError& b) { return a.message() == b.message(); }
};
