#include "laser/keep_awake.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace {
const char* const kWho = "Orva";
const char* const kWhy = "A laser job is running";
// A missing service answers at once; a hung one must not freeze the screens.
constexpr int kCallTimeoutMs = 1500;
// The portal's flags: 4 suspend, 8 idle.
constexpr uint kPortalSuspendAndIdle = 4 | 8;

// Whether a bus may be listening at `address` (a D-Bus address list such as
// "unix:path=/run/dbus/system_bus_socket"). Asking Qt for a bus starts its
// D-Bus thread for the rest of the process, even when the connection fails,
// and that thread's failed requests are left behind at exit; a machine with
// no bus (a headless box, a container) is told apart by its missing socket
// and never starts it. Only a plain socket path can be looked at: any other
// kind of address is left to Qt to try.
bool busMayBeThere(const char* address, const char* fallbackPath) {
  std::string list = address && *address ? address : std::string("unix:path=") + fallbackPath;
  std::size_t from = 0;
  while (from <= list.size()) {
    std::size_t end = list.find(';', from);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(from, end - from);
    from = end + 1;
    if (entry.empty()) continue;
    if (entry.rfind("unix:", 0) != 0) return true;
    const std::size_t key = entry.find("path=");
    if (key == std::string::npos || (key != 5 && entry[key - 1] != ',')) return true;
    std::string path = entry.substr(key + 5);
    path = path.substr(0, path.find(','));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  }
  return false;
}

bool systemBusMayBeThere() {
  return busMayBeThere(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), "/run/dbus/system_bus_socket");
}

bool sessionBusMayBeThere() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return busMayBeThere(address, "");
  // Without the variable, the session bus is looked for in the user's
  // runtime folder, as libdbus does.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  return busMayBeThere(nullptr, (std::string(runtime) + "/bus").c_str());
}

// Linux: a logind inhibitor lock, held as long as its descriptor stays open;
// else the desktop portal's inhibit request, held until it is closed.
class DBusInhibitor : public KeepAwake::System {
 public:
  void hold() override {
    if (holdWithLogind()) return;
    holdWithPortal();
  }

  void release() override {
    lock_.reset();  // closing the descriptor ends the logind lock
    if (portalRequest_) {
      auto bus = QDBusConnection::sessionBus();
      auto close = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", portalRequest_->path(),
                                                  "org.freedesktop.portal.Request", "Close");
      bus.call(close, QDBus::Block, kCallTimeoutMs);
      portalRequest_.reset();
    }
  }

  ~DBusInhibitor() override { release(); }

 private:
  bool holdWithLogind() {
    if (!systemBusMayBeThere()) return false;
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    auto call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit");
    call << QStringLiteral("sleep:idle") << QString(kWho) << QString(kWhy) << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!fd.isValid()) return false;
    lock_ = fd;
    return true;
  }

  bool holdWithPortal() {
    if (!sessionBusMayBeThere()) return false;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                               "org.freedesktop.portal.Inhibit", "Inhibit");
    call << QString() << kPortalSuspendAndIdle << QVariantMap{{"reason", QString(kWhy)}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    portalRequest_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first());
    return true;
  }

  std::optional<QDBusUnixFileDescriptor> lock_;
  std::optional<QDBusObjectPath> portalRequest_;
};
}  // namespace

KeepAwake::KeepAwake() : system_(std::make_unique<DBusInhibitor>()) {}
KeepAwake::KeepAwake(std::unique_ptr<System> system) : system_(std::move(system)) {}
KeepAwake::~KeepAwake() {
  if (on_) set(false);
}

void KeepAwake::set(bool on) {
  if (on == on_) return;
  on_ = on;
  try {
    if (!system_) return;
    if (on) system_->hold();
    else system_->release();
  } catch (...) {
    // The stored state stays as set; a burn goes on whether or not the
    // desktop agreed to stay awake.
  }
}
