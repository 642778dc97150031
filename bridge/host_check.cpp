#include "host_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cctype>

namespace bridge {
namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host part of "name:port", "[v6]:port", "name" or "[v6]", without the
// brackets; empty when malformed.
std::string hostPart(std::string_view header) {
  if (header.empty()) return {};
  if (header.front() == '[') {
    size_t close = header.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view rest = header.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    return lowered(header.substr(1, close - 1));
  }
  size_t colon = header.find(':');
  std::string host = lowered(header.substr(0, colon));
  // "bridge.local." names the same host as "bridge.local".
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Compares addresses in their binary form, so "::ffff:10.0.0.2" and
// differently written IPv6 texts still match.
bool isOwnAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  bool is4 = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
  bool is6 = !is4 && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  if (!is4 && !is6) return false;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    if (is4 && a->ifa_addr->sa_family == AF_INET)
      found = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == v4.s_addr;
    else if (is6 && a->ifa_addr->sa_family == AF_INET6)
      found = IN6_ARE_ADDR_EQUAL(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, &v6);
  }
  ::freeifaddrs(list);
  return found;
}

std::string ownHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return lowered(name);
}

}  // namespace

bool HostCheck::namesBridge(std::string_view hostHeader) const {
  std::string host = hostPart(hostHeader);
  if (host.empty()) return false;
  if (host == "localhost" || isLoopback(host) || isOwnAddress(host)) return true;
  std::string own = ownHostName();
  // avahi-daemon answers for the host name under ".local" whether or not
  // the bridge announces itself.
  if (!own.empty() && (host == own || host == own + ".local")) return true;
  std::lock_guard lock(mutex_);
  return !announced_.empty() && host == announced_;
}

void HostCheck::setAnnouncedName(std::string name) {
  std::string host = hostPart(name);
  std::lock_guard lock(mutex_);
  announced_ = std::move(host);
}

}  // namespace bridge
