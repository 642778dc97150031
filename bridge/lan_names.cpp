/*
 * Builds the host name the bridge announces and collects the IPv4 addresses of this computer's LAN
 * interfaces. The name is the first label of the system's host name, reduced to plain words and
 * given a fixed suffix. The address walk drops entries by flag, name prefix and address family,
 * then fills a flat list and a per-interface list in the same pass.
 */
#include "lan_names.h"

#include "plain_words.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace bridge {

std::string announceHostFor(const std::string& computerName) {
  // Without a dot, find gives npos and substr keeps the whole name.
  std::string host = plainWords(std::string_view(computerName).substr(0, computerName.find('.')), '-');
  if (host.empty()) host = "bridge";
  return host + "-orva";
}

std::string announceHost() {
  char name[256] = {};
  // One byte is held back because gethostname need not terminate a name it had to cut; the last
  // byte stays zero.
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  return announceHostFor(name);
}

bool isLanInterfaceName(const std::string& name) {
  static const char* skipped[] = {"docker", "br-",  "veth", "virbr",     "vmnet", "vboxnet",
                                  "utun",   "awdl", "llw",  "tailscale", "wg",    "zt"};
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Matches at position 0 only: "wg0" is skipped, a name with "wg" further in is kept.
  for (const char* p : skipped)
    if (lower.rfind(p, 0) == 0) return false;
  return true;
}

LanAddresses lanAddresses() {
  LanAddresses out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // The system also lists interfaces without an address, with a null ifa_addr.
    if (!a->ifa_addr || !a->ifa_name) continue;
    unsigned flags = a->ifa_flags;
    if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || !(flags & IFF_MULTICAST)) continue;
    if (!isLanInterfaceName(a->ifa_name)) continue;
    in_addr v4{};
    if (a->ifa_addr->sa_family == AF_INET) {
      v4 = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr;
      if (!IN6_IS_ADDR_V4MAPPED(&v6)) continue;
      // An IPv4-mapped IPv6 address carries the IPv4 address in its last 4 of 16 bytes, already in
      // network order.
      std::memcpy(&v4, v6.s6_addr + 12, 4);
    } else {
      continue;
    }
    // In host order the top 16 bits are the first two numbers: 169 is A9 and 254 is FE. Such
    // link-local addresses are self-assigned.
    if ((ntohl(v4.s_addr) >> 16) == 0xA9FE) continue;  // 169.254.0.0/16
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &v4, text, sizeof text);
    if (std::find(out.addresses.begin(), out.addresses.end(), text) == out.addresses.end())
      out.addresses.push_back(text);
    // The system gives one entry per address, so an interface with two addresses comes by twice
    // and must be extended, not added again.
    auto known = std::find_if(out.interfaces.begin(), out.interfaces.end(),
                              [&](const LanInterface& i) { return i.name == a->ifa_name; });
    if (known == out.interfaces.end())
      known = out.interfaces.insert(out.interfaces.end(),
                                    {a->ifa_name, static_cast<int>(::if_nametoindex(a->ifa_name)), {}});
    known->addresses.push_back(text);
  }
  ::freeifaddrs(list);
  // Sorting makes the joined text independent of the order in which the system lists interfaces.
  std::sort(out.addresses.begin(), out.addresses.end());
  return out;
}

std::string joinAddresses(const std::vector<std::string>& addresses) {
  std::string out;
  for (const auto& a : addresses) out += (out.empty() ? "" : ",") + a;
  return out;
}

}  // namespace bridge
