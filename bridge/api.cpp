#include "api.h"

#include <cctype>

#include "build_info.h"
#include "camera_routes.h"
#include "grbl_text.h"
#include "log.h"
#include "serial_port.h"
#include "utf8.h"
#include "web_page.h"
#include "wire_json.h"

namespace bridge {
namespace {

std::string trimSpace(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "host:port" with the scheme's default port removed, lower case.
std::string authority(std::string hostPort, const std::string& scheme) {
  hostPort = lower(hostPort);
  const std::string def = scheme == "https" ? ":443" : ":80";
  if (hostPort.size() > def.size() && hostPort.compare(hostPort.size() - def.size(), def.size(), def) == 0)
    hostPort.erase(hostPort.size() - def.size());
  return hostPort;
}

// True when `url` ("scheme://host[:port][/...]") points at `host`.
bool sameAuthority(std::string url, const std::string& host, bool pathAllowed) {
  size_t sep = url.find("://");
  if (sep == std::string::npos || host.empty()) return false;
  std::string scheme = lower(url.substr(0, sep));
  std::string rest = url.substr(sep + 3);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    if (!pathAllowed && slash + 1 != rest.size()) return false;
    rest.erase(slash);
  }
  return (scheme == "http" || scheme == "https") && !rest.empty() && authority(rest, scheme) == authority(host, scheme);
}

}  // namespace

bool sameSiteAndAddressedToBridge(const httplib::Request& req, httplib::Response& res, const HostCheck& check) {
  std::string host = req.get_header_value("Host");
  bool crossSite = false;
  if (req.has_header("Origin")) crossSite = !sameAuthority(req.get_header_value("Origin"), host, false);
  // A browser that sends no Origin still names the page in Referer.
  else if (req.has_header("Referer")) crossSite = !sameAuthority(req.get_header_value("Referer"), host, true);
  if (lower(req.get_header_value("Sec-Fetch-Site")) == "cross-site") crossSite = true;
  if (crossSite) {
    writeError(res, 403, "cross-site requests are refused");
    return false;
  }
  return addressedToBridge(req, res, check);
}

bool addressedToBridge(const httplib::Request& req, httplib::Response& res, const HostCheck& check) {
  // Programs that send no Host at all are not browsers and can't be rebound.
  std::string host = req.get_header_value("Host");
  if (!req.has_header("Host") || check.namesBridge(host)) return true;
  writeError(res, 403,
             "that request was addressed to " + plain(host) +
                 ", which isn't this bridge's name or address, so it was refused");
  return false;
}

Api::Api(Machine& machine, ConfigStore& store, Camera& camera, HomeAssistantLink& homeAssistant, PortLister lister)
    : machine_(machine), store_(store), camera_(camera), homeAssistant_(homeAssistant), lister_(std::move(lister)) {
  router_.setUnsafeGuard([this](const httplib::Request& req, httplib::Response& res) {
    return sameSiteAndAddressedToBridge(req, res, hostCheck_);
  });
  // A page of another site whose name was pointed at the bridge could read
  // its status and pictures, and hold its connections with picture streams,
  // as much as it could change things. The page itself (every path outside
  // /api/) still loads under any name, so a user who typed a name the bridge
  // doesn't know for itself sees why the page can't reach it.
  router_.setReadGuard(
      [](const std::string& path) { return path.rfind("/api/", 0) == 0 || path == "/api"; },
      [this](const httplib::Request& req, httplib::Response& res) { return addressedToBridge(req, res, hostCheck_); });
  router_.setFallbackGet([](const httplib::Request& req, httplib::Response& res, Body&) { serveWebPage(req, res); });
  cameraRoutes(router_, camera_);
  router_.add(
      "GET", "/api/status", [this](const httplib::Request&, httplib::Response& res, Body&) { status(res); },
      Lane::Urgent);
  router_.add("POST", "/api/job",
              [this](const httplib::Request& req, httplib::Response& res, Body& body) { postJob(req, res, body); });
  router_.add(
      "POST", "/api/job/pause",
      [this](const httplib::Request&, httplib::Response& res, Body&) {
        machine_.pause();
        writeJson(res, 200, snapshotToJson(machine_.snapshot()));
      },
      Lane::Urgent);
  router_.add(
      "POST", "/api/job/resume",
      [this](const httplib::Request&, httplib::Response& res, Body&) {
        if (std::string err = machine_.resume(); !err.empty()) return writeError(res, 409, err);
        writeJson(res, 200, snapshotToJson(machine_.snapshot()));
      },
      Lane::Urgent);
  router_.add(
      "POST", "/api/stop",
      [this](const httplib::Request&, httplib::Response& res, Body&) {
        machine_.stop();
        writeJson(res, 200, snapshotToJson(machine_.snapshot()));
      },
      Lane::Urgent);
  router_.add(
      "POST", "/api/jog/cancel",
      [this](const httplib::Request&, httplib::Response& res, Body&) {
        if (!machine_.snapshot().connected) return writeError(res, 409, "no laser is connected to the bridge");
        machine_.realtime(kJogCancel);
        writeJson(res, 200, snapshotToJson(machine_.snapshot()));
      },
      Lane::Urgent);
  router_.add("POST", "/api/command",
              [this](const httplib::Request&, httplib::Response& res, Body& body) { command(res, body); });
  router_.add("GET", "/api/ports", [this](const httplib::Request&, httplib::Response& res, Body&) {
    Json list = Json::array();
    for (const PortInfo& p : lister_()) list.push_back(portToJson(p));
    writeJson(res, 200, list);
  });
  router_.add("GET", "/api/config", [this](const httplib::Request&, httplib::Response& res, Body&) {
    writeJson(res, 200, settingsRecord());
  });
  router_.add("PUT", "/api/config",
              [this](const httplib::Request&, httplib::Response& res, Body& body) { putConfig(res, body); });
}

void Api::status(httplib::Response& res) {
  Config c = store_.get();
  Json reply = Json::object();
  reply["bridge"] = {{"version", version()}, {"name", toValidUtf8(c.name)}, {"setupDone", c.setupDone}};
  reply["machine"] = snapshotToJson(machine_.snapshot());
  reply["homeAssistant"] = haStatusToJson(homeAssistant_.status());
  writeJson(res, 200, reply);
}

void Api::postJob(const httplib::Request& req, httplib::Response& res, Body& body) {
  // Refuse before taking in what may be hundreds of megabytes.
  if (std::string err = machine_.startError(); !err.empty()) return writeError(res, 409, err);
  std::unique_lock upload(uploadMutex_, std::try_to_lock);
  if (!upload.owns_lock()) return writeError(res, 409, "the laser is busy: another job is being uploaded");
  // Cleaned as it arrives: the job is never held twice.
  JobPreparer preparer;
  bool over = false;
  if (!body.stream(
          kJobLimit, [&](std::string_view chunk) { preparer.add(chunk); }, over)) {
    // Say why, so the sender knows whether to try again.
    if (!body.failure().empty()) return writeError(res, 408, "the upload ended because " + body.failure());
    return writeError(res, 413, "that job is too large to upload");
  }
  if (over) return writeError(res, 413, "that job is too large to upload");
  PreparedJob job = preparer.finish();
  if (!job.error.empty()) return writeError(res, 400, "that G-code can't be run: " + job.error);
  std::string name = trimSpace(queryValue(req, "name"));
  if (name.empty()) name = "Job";
  Job started;
  if (std::string err = machine_.startJob(name, std::move(job.lines), &started); !err.empty())
    return writeError(res, 409, err);
  writeJson(res, 201, jobToJson(started));
}

void Api::command(httplib::Response& res, Body& body) {
  std::string text;
  bool over = false;
  std::string line;
  bool ok = body.read(kCommandLimit, text, over);
  try {
    if (!ok) throw JsonError("unreadable body");
    LenientObject::parse(text, false).read("line", line);
  } catch (const JsonError&) {
    return writeError(res, 400, "send {\"line\": \"…\"}");
  }
  if (std::string refusal = consoleLineRefusal(line); !refusal.empty()) return writeError(res, 400, refusal);
  std::vector<std::string> replies;
  if (std::string err = machine_.command(line, &replies); !err.empty()) return writeError(res, 409, err);
  Json list = Json::array();
  for (const std::string& r : replies) list.push_back(toValidUtf8(r));
  writeJson(res, 200, Json{{"replies", list}});
}

Json Api::settingsRecord() const {
  Config c = store_.get();
  bool passwordSet = !c.mqttPassword.empty();
  c.mqttPassword.clear();
  Json j = configToJson(c);
  for (auto& [k, v] : j.items())
    if (v.is_string()) v = toValidUtf8(v.get<std::string>());
  j["mqttPasswordSet"] = passwordSet;
  return j;
}

void Api::putConfig(httplib::Response& res, Body& body) {
  Config current = store_.get();
  Config given = current;
  given.mqttPassword.clear();
  bool clearPassword = false;
  std::string text;
  bool over = false;
  bool ok = body.read(kConfigLimit, text, over);
  try {
    if (!ok) throw JsonError("unreadable body");
    LenientObject members = LenientObject::parse(text, false);
    decodeConfigOver(given, members);
    members.read("mqttPasswordClear", clearPassword);
  } catch (const JsonError&) {
    return writeError(res, 400, "that isn't a valid config");
  }
  // Only a port the bridge can see may be chosen, listed or named and a
  // serial device (a board's own UART); an empty one means search. The bridge
  // opens the port and writes to it, so no other terminal (a console, a
  // virtual terminal, another session's pseudo-terminal) may be named here.
  if (given.serialPort != current.serialPort) {
    if (hasControlCharacter(given.serialPort))
      return writeError(res, 400, "a serial port's name can't hold control characters");
    if (!given.serialPort.empty() && !portListed(given.serialPort, current.serialPort, lister_))
      if (std::string refusal = SerialPort::serialDeviceRefusal(given.serialPort); !refusal.empty())
        return writeError(res, 400, refusal);
  }
  if (given.baud != current.baud && given.baud != 0 && !SerialPort::isSettableRate(given.baud))
    return writeError(res, 400, "that baud rate isn't one a serial port can be set to");
  if (given.name != current.name && hasControlCharacter(given.name))
    return writeError(res, 400, "the bridge's name can't hold control characters");
  // As the set-up's: the name is shown in pages, logs and the announcement.
  if (given.name != current.name && utf8CharCount(given.name) > 60)
    return writeError(res, 400, "give the bridge a name of up to 60 characters");
  std::string err = store_.update([&](Config& c) {
    c.serialPort = given.serialPort;
    c.baud = given.baud;
    c.name = given.name;
    std::string broker = trimSpace(given.mqttBroker);
    bool brokerChanged = broker != c.mqttBroker;
    c.mqttBroker = broker;
    c.mqttUsername = trimSpace(given.mqttUsername);
    c.mqttPrefix = trimSpace(given.mqttPrefix);
    c.mqttCamera = given.mqttCamera;
    if (!given.mqttPassword.empty()) c.mqttPassword = given.mqttPassword;
    // A stored password is never handed to a broker it wasn't given for.
    else if (clearPassword || brokerChanged) c.mqttPassword.clear();
  });
  if (!err.empty()) return writeError(res, 500, err);
  writeJson(res, 200, settingsRecord());
}

}  // namespace bridge
