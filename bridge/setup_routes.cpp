/*
 * Serves the set-up page's three routes: the present choices, a trial of one serial port, and the
 * saving of new choices. The GET answer is put together afresh from the machine's snapshot, the
 * port lister, the camera list and the stored settings. The trial borrows a port under the laser
 * search's own lock, so the two don't open ports at once, and leaves the settings alone. Saving
 * checks every given member before it touches the store, and only then lets go of the old laser
 * port or restarts the camera.
 */
#include "setup_routes.h"

#include <algorithm>
#include <cctype>

#include "lan_names.h"
#include "utf8.h"
#include "wire_json.h"

namespace bridge {
namespace {

constexpr size_t kBodyLimit = 4096;

std::string trimmed(std::string_view s) {
  // The text kept is the half-open range from a to b. For " Shop " the loops stop at a = 1 and b =
  // 5, giving "Shop"; for blanks alone a meets b and the result is empty. The casts matter because
  // isspace is undefined for negative values, which UTF-8 bytes can be where char is signed.
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// True when the member is there and not null.
bool given(const LenientObject& members, std::string_view key) {
  // The scan goes on past a null, so with {"baud": null, "Baud": 115200} the second spelling can
  // still count as given.
  for (const auto& [name, value] : members.members())
    if (sameName(name, key) && !value.is_null()) return true;
  return false;
}

// The body's first 4096 bytes as a lenient object; throws JsonError.
LenientObject readBody(Body& body) {
  std::string text;
  bool over = false;
  if (!body.read(kBodyLimit, text, over)) throw JsonError("unreadable body");
  return LenientObject::parse(text, false);
}

bool cameraListed(Camera& camera, const std::string& device) {
  CameraList list = camera.cameras();
  return std::any_of(list.cameras.begin(), list.cameras.end(),
                     [&](const CameraEntry& c) { return c.device == device; });
}

Json summary(Machine& machine, const Config& c, const CameraList& cameras, const PortLister& lister) {
  // One snapshot serves the whole reply, so a port's "connected" mark and the "laser" record can't
  // disagree.
  Snapshot snap = machine.snapshot();
  Json ports = Json::array();
  bool storedListed = false;
  for (const PortInfo& p : lister()) {
    Json record = portToJson(p);
    record["connected"] = snap.connected && p.name == snap.port;
    storedListed = storedListed || p.name == c.serialPort;
    ports.push_back(record);
  }
  // An unplugged laser's port stays in the list, so the choice can be seen.
  if (!c.serialPort.empty() && !storedListed)
    ports.push_back({{"name", toValidUtf8(c.serialPort)}, {"connected", snap.connected && c.serialPort == snap.port}});
  Json reply = Json::object();
  reply["ports"] = ports;
  Json cameraRecords = Json::array();
  for (const CameraEntry& camera : cameras.cameras)
    cameraRecords.push_back({{"name", toValidUtf8(camera.name)}, {"device", toValidUtf8(camera.device)}});
  reply["cameras"] = cameraRecords;
  reply["serialPort"] = toValidUtf8(c.serialPort);
  reply["baud"] = c.baud;
  reply["cameraDevice"] = toValidUtf8(c.cameraDevice);
  reply["name"] = toValidUtf8(c.name);
  reply["rawAddr"] = toValidUtf8(c.rawAddr);
  reply["httpAddr"] = toValidUtf8(c.httpAddr);
  reply["setupDone"] = c.setupDone;
  reply["host"] = announceHost() + ".local";
  LanAddresses lan = lanAddresses();
  reply["addresses"] = lan.addresses.empty() ? Json(nullptr) : Json(lan.addresses);
  reply["laser"] = {{"connected", snap.connected},
                    {"port", toValidUtf8(snap.port)},
                    {"baud", snap.baud},
                    {"banner", toValidUtf8(snap.banner)}};
  if (!cameras.error.empty()) reply["cameraError"] = toValidUtf8(cameras.error);
  return reply;
}

}  // namespace

// Members without a value are left out instead of sent empty: a baud of 0 means no rate was found.
// "ok" and "message" are there in every answer.
Json portTestToJson(const PortTest& t) {
  Json j = Json::object();
  j["ok"] = t.ok;
  if (!t.banner.empty()) j["banner"] = toValidUtf8(t.banner);
  if (t.baud != 0) j["baud"] = t.baud;
  if (t.inUse) j["inUse"] = true;
  j["message"] = toValidUtf8(t.message);
  return j;
}

// The returned text is only for a request that can't be tried, which the route answers with 400. A
// trial that finds no laser still returns empty and tells its outcome in `result`, with ok false.
std::string testPort(Machine& machine, const std::string& name, int64_t baud, const Config& settings,
                     const PortLister& lister, const SearchTiming& timing, PortTest& result) {
  if (!portListed(name, settings.serialPort, lister)) return "that isn't one of the serial ports the bridge can see";
  // A port the machine already holds is answered from its snapshot, without opening it a second
  // time.
  auto attached = [&] {
    if (!machine.attachedTo(name)) return false;
    Snapshot s = machine.snapshot();
    result = {true, s.banner, s.baud, true, "This is the laser the bridge is connected to."};
    return true;
  };
  if (attached()) return {};
  std::vector<int64_t> rates;
  // A baud of 0 asks for every known rate in turn; any other value is tried alone.
  if (baud != 0) rates.push_back(baud);
  else rates.assign(LaserSearch::knownRates().begin(), LaserSearch::knownRates().end());
  std::lock_guard lock(LaserSearch::serialLock());
  // The search may have attached it while we waited for the lock.
  if (attached()) return {};
  bool opened = false;
  std::string openError;
  for (int64_t rate : rates) {
    std::string banner, error;
    std::shared_ptr<SerialPort> port = LaserSearch::openGrbl(name, rate, banner, error, timing);
    if (port) {
      port->close();
      result = {true, banner, static_cast<int>(rate), false, "A GRBL laser answered."};
      return {};
    }
    // This text is how a silent port is told from one that wouldn't open, so it must stay equal to
    // the wording openGrbl uses.
    if (error == "no GRBL banner") {
      opened = true;
      continue;
    }
    // A failure before any rate has opened the port ends the trial, and its text is reported. Once
    // one rate has opened it, a later failure is passed over: silence at the first rate and an
    // open error at the second still end in "Nothing answered", unless a further rate finds the
    // laser.
    if (!opened) {
      openError = error;
      break;
    }
  }
  if (!openError.empty()) result = {false, "", 0, false, "The port couldn't be opened: " + openError};
  else
    result = {false, "", 0, false,
              "Nothing answered as a GRBL laser. Check the laser is switched on, or try another port."};
  return {};
}

// The handlers keep references to the machine, the store and the camera, so these must outlive the
// router; the lister and the timing are copied into them.
void addSetupRoutes(Router& router, Machine& machine, ConfigStore& store, Camera& camera, PortLister lister,
                    SearchTiming timing) {
  router.add("GET", "/api/setup",
             [&machine, &store, &camera, lister](const httplib::Request&, httplib::Response& res, Body&) {
               writeJson(res, 200, summary(machine, store.get(), camera.cameras(), lister));
             });

  router.add("POST", "/api/setup/test-port",
             [&machine, &store, lister, timing](const httplib::Request&, httplib::Response& res, Body& body) {
               std::string port;
               int64_t baud = 0;
               try {
                 LenientObject members = readBody(body);
                 members.read("port", port);
                 members.read("baud", baud);
               } catch (const JsonError&) {
                 return writeError(res, 400, "send {\"port\": \"…\"}");
               }
               PortTest result;
               if (std::string err = testPort(machine, port, baud, store.get(), lister, timing, result); !err.empty())
                 return writeError(res, 400, err);
               writeJson(res, 200, portTestToJson(result));
             });

  router.add("POST", "/api/setup",
             [&machine, &store, &camera, lister](const httplib::Request&, httplib::Response& res, Body& body) {
               std::string serialPort, cameraDevice, name;
               int64_t baud = 0;
               bool done = false;
               // These tell a member left out from one sent empty or zero. They are set last in
               // the try block, and the catch returns, so none is read unset.
               bool hasPort, hasBaud, hasCamera, hasName, hasDone;
               try {
                 LenientObject m = readBody(body);
                 m.read("serialPort", serialPort);
                 m.read("baud", baud);
                 m.read("cameraDevice", cameraDevice);
                 m.read("name", name);
                 m.read("done", done);
                 hasPort = given(m, "serialPort");
                 hasBaud = given(m, "baud");
                 hasCamera = given(m, "cameraDevice");
                 hasName = given(m, "name");
                 hasDone = given(m, "done");
               } catch (const JsonError&) {
                 return writeError(res, 400, "that isn't a valid set-up");
               }
               const Config current = store.get();
               // An empty name passes, which clears the stored choice.
               if (hasPort && !serialPort.empty() && !portListed(serialPort, current.serialPort, lister))
                 return writeError(res, 400, "that isn't one of the serial ports the bridge can see");
               const auto& rates = LaserSearch::knownRates();
               if (hasBaud && baud != 0 && std::find(rates.begin(), rates.end(), baud) == rates.end())
                 return writeError(res, 400, "that baud rate isn't one the bridge uses");
               // Empty, "off" and the device already stored pass without asking for the camera
               // list, so an unplugged camera's setting can be sent back unchanged.
               if (hasCamera && !cameraDevice.empty() && cameraDevice != "off" &&
                   cameraDevice != current.cameraDevice && !cameraListed(camera, cameraDevice))
                 return writeError(res, 400, "that isn't one of the cameras the bridge can see");
               // Trimming comes before the checks, so a name of blanks counts as empty. The limit
               // is in characters, not bytes: 60 two-byte letters are allowed.
               name = trimmed(name);
               if (hasName && (name.empty() || utf8CharCount(name) > 60))
                 return writeError(res, 400, "give the bridge a name of up to 60 characters");
               // The name is shown in logs, pages and the LAN announcement.
               if (hasName && hasControlCharacter(name))
                 return writeError(res, 400, "the bridge's name can't hold control characters");
               // Only given members are changed; the others keep what the store holds at that
               // moment, not what `current` held.
               std::string err = store.update([&](Config& c) {
                 if (hasPort) c.serialPort = serialPort;
                 if (hasBaud) c.baud = baud;
                 if (hasCamera) c.cameraDevice = cameraDevice;
                 if (hasName) c.name = name;
                 if (hasDone) c.setupDone = done;
               });
               if (!err.empty()) return writeError(res, 500, err);
               Json reply = {{"ok", true}};
               if (hasPort && !serialPort.empty()) {
                 Snapshot s = machine.snapshot();
                 if (s.connected && !machine.attachedTo(serialPort)) {
                   // The choice is already saved here, so a refused disconnect doesn't fail the
                   // request: the reply stays 200 with ok true, and the note gives the reason for
                   // the wait.
                   if (std::string refusal = machine.disconnect(); !refusal.empty())
                     reply["note"] = "Saved. The bridge switches to " + toValidUtf8(serialPort) +
                                     " when the laser is free: " + refusal;
                 }
               }
               if (hasCamera) camera.restart();
               writeJson(res, 200, reply);
             });
}

}  // namespace bridge
