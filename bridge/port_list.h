#pragma once
// The computer's USB serial ports, with the chip family where the vendor id
// tells it.
#include <functional>
#include <string>
#include <vector>

namespace bridge {

struct PortInfo {
  std::string name;
  std::string chip;
  std::string product;
};

// Known USB-serial chips first, then the other USB ports; ports that are not
// on USB are left out.
std::vector<PortInfo> listPorts();

// Chip family for a USB vendor id in hexadecimal, or empty.
std::string usbChip(const std::string& vendorHex);

using PortLister = std::function<std::vector<PortInfo>()>;

// True when `name` is not empty and is the configured port or one listed now.
bool portListed(const std::string& name, const std::string& configuredPort, const PortLister& lister);

}  // namespace bridge
