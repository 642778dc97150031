/*
 * Turns the user's configuration into the values the MQTT session works with: cleaned settings, a
 * node id and a complete broker address. haSettingsOf is the entry point; its name field feeds
 * nodeId and its broker field feeds brokerUrl, whose result clientUrl and isEncryptedUrl then
 * examine. machineSuffix supplies the part of the node id that tells computers apart. The
 * functions share no changing state.
 */
#include "ha_names.h"

#include <unistd.h>

#include <cctype>
#include <fstream>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "plain_words.h"

namespace bridge {
namespace {

// Drops whitespace and the characters of extra from both ends, in any mix: " /a/b/ " with "/"
// gives "a/b", as inner ones stay.
std::string trimmed(std::string_view s, std::string_view extra = {}) {
  auto drop = [&](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  };
  size_t a = 0, b = s.size();
  while (a < b && drop(s[a])) ++a;
  while (b > a && drop(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The port of a listen address such as ":8023" or "0.0.0.0:9000".
std::string webPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return "8023";
  std::string port = address.substr(colon + 1);
  if (port.empty() || port.size() > 5) return "8023";
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return "8023";
  return port;
}

}  // namespace

HaSettings haSettingsOf(const Config& c, const std::string& pageHost) {
  HaSettings s;
  s.broker = trimmed(c.mqttBroker);
  s.user = c.mqttUsername;
  s.pass = c.mqttPassword;
  s.prefix = trimmed(c.mqttPrefix, "/");
  if (s.prefix.empty()) s.prefix = "homeassistant";
  s.name = c.name;
  // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
  std::string host = pageHost.find(':') != std::string::npos ? "[" + pageHost + "]" : pageHost;
  if (!host.empty()) s.page = "http://" + host + ":" + webPort(c.httpAddr);
  s.camera = c.mqttCamera;
  return s;
}

std::string nodeId(std::string_view name, std::string_view suffix) {
  std::string id = plainWords(name, '_');
  if (id.rfind("orva", 0) != 0) id.insert(0, "orva_");
  // When plainWords yields nothing the id is "orva_" here; dropping the underscore keeps the
  // suffix from following a double one.
  if (id.back() == '_') id.pop_back();
  if (!suffix.empty()) {
    id += '_';
    id += suffix;
  }
  return id;
}

std::string brokerUrl(std::string_view given) {
  std::string b(given);
  if (b.find("://") == std::string::npos) b = "tcp://" + b;
  size_t sep = b.find("://");
  // Lowered for the comparison below only; the returned address keeps the scheme as typed.
  std::string scheme = lower(b.substr(0, sep));
  std::string rest = b.substr(sep + 3);
  // "[v6]:port" and "host:port" carry a port; a bare IPv6 address holds
  // several colons and none.
  bool hasPort;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    hasPort = close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':';
  } else {
    size_t colon = rest.find(':');
    hasPort = colon != std::string::npos && rest.find(':', colon + 1) == std::string::npos;
  }
  if (hasPort) return b;
  std::string host = rest;
  if (!host.empty() && host.front() == '[') host.erase(0, 1);
  // Brackets are taken off and put back by the next line, so "fe80::1" and "[fe80::1]" both end as
  // "[fe80::1]:1883".
  if (!host.empty() && host.back() == ']') host.pop_back();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  bool secure = scheme == "ssl" || scheme == "tls" || scheme == "mqtts";
  return b.substr(0, sep) + "://" + host + (secure ? ":8883" : ":1883");
}

std::string clientUrl(const std::string& url) {
  if (lower(url.substr(0, 6)) == "tls://") return "ssl://" + url.substr(6);
  return url;
}

bool isEncryptedUrl(const std::string& url) {
  std::string scheme = lower(url.substr(0, url.find("://")));
  return scheme == "ssl" || scheme == "tls" || scheme == "mqtts";
}

std::string machineSuffix() {
  std::string id;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    if (std::getline(in, id) && !id.empty()) break;
    // A failed or blank read must not count as an id, so the next path is tried, and after both
    // the host name.
    id.clear();
  }
  if (id.empty()) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) id = host;
  }
  // Keyed with our own constant, as systemd's per-application ids are, so the
  // suffix can't be matched against other programs' uses of the same id.
  static const char kKey[] = "orva-bridge home assistant node";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The id is the HMAC key and the constant is the message; sizeof minus 1 leaves out the
  // terminating zero.
  HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()), reinterpret_cast<const unsigned char*>(kKey),
       sizeof kKey - 1, digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Four bytes give eight hex digits, high half first: 0x3f becomes "3f".
  for (unsigned int i = 0; i < 4 && i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace bridge
