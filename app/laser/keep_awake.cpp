#include "laser/keep_awake.h"

#include <optional>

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
