#pragma once
// How the bridge is named and reached on the local network: its multicast
// DNS host name and the IPv4 addresses of its real LAN interfaces (not
// containers, virtual machines or VPNs, which no other computer can reach).
#include <string>
#include <vector>

namespace bridge {

// The host name made from a computer name: "Workshop-PC.home" gives
// "workshop-pc-orva".
std::string announceHostFor(const std::string& computerName);
// The same for this computer.
std::string announceHost();

struct LanInterface {
  std::string name;
  int index = 0;
  std::vector<std::string> addresses;
};
struct LanAddresses {
  std::vector<LanInterface> interfaces;
  std::vector<std::string> addresses;  // dotted decimal, sorted as texts
};

// False for interface names of containers, virtual machines and VPNs.
bool isLanInterfaceName(const std::string& name);
LanAddresses lanAddresses();

// The addresses joined by "," for logs and comparisons.
std::string joinAddresses(const std::vector<std::string>& addresses);

}  // namespace bridge
