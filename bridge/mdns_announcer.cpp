#include "mdns_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <mutex>
#include <thread>

#include "build_info.h"
#include "lan_names.h"
#include "one_shot.h"
#include "utf8.h"

namespace bridge {
namespace {

constexpr const char* kServiceType = "_orva._tcp";

// One live registration with avahi-daemon. Its failures arrive later, on
// avahi's own thread, and are kept for the announcer's next tick.
class Registration {
 public:
  struct Service {
    std::string name;
    std::string host;  // with ".local"
    int port = 0;
    std::vector<std::string> text;
    std::vector<LanInterface> interfaces;
  };

  static std::unique_ptr<Registration> create(Service service, std::string& error) {
    std::unique_ptr<Registration> r(new Registration(std::move(service)));
    if (!(r->poll_ = avahi_threaded_poll_new())) {
      error = "out of memory";
      return nullptr;
    }
    int err = 0;
    r->client_ = avahi_client_new(avahi_threaded_poll_get(r->poll_), AvahiClientFlags(0), &Registration::onClient,
                                  r.get(), &err);
    if (!r->client_) {
      error = avahi_strerror(err);
      return nullptr;
    }
    if (!(r->group_ = avahi_entry_group_new(r->client_, &Registration::onGroup, r.get()))) {
      error = avahi_strerror(avahi_client_errno(r->client_));
      return nullptr;
    }
    if (std::string e = r->addLocked(); !e.empty()) {
      error = e;
      return nullptr;
    }
    if (avahi_threaded_poll_start(r->poll_) < 0) {
      error = "can't start the announcement's thread";
      return nullptr;
    }
    r->running_ = true;
    return r;
  }

  ~Registration() {
    if (running_) avahi_threaded_poll_stop(poll_);
    // Freeing the client withdraws what it registered.
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_threaded_poll_free(poll_);
  }

  // Why the registration was lost since, or empty.
  std::string failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  const std::string& name() const { return service_.name; }

 private:
  explicit Registration(Service service) : service_(std::move(service)) {}

  // Runs before the thread starts or on it, where avahi may be called.
  std::string addLocked() {
    const std::string& host = service_.host;
    for (const LanInterface& i : service_.interfaces)
      for (const std::string& text : i.addresses) {
        AvahiAddress a{};
        if (!avahi_address_parse(text.c_str(), AVAHI_PROTO_INET, &a)) continue;
        // avahi-daemon already names this address in reverse for its own host.
        int e = avahi_entry_group_add_address(group_, i.index, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE, host.c_str(),
                                              &a);
        if (e < 0) return avahi_strerror(e);
      }
    AvahiStringList* text = nullptr;
    for (auto it = service_.text.rbegin(); it != service_.text.rend(); ++it)
      text = avahi_string_list_add(text, it->c_str());
    for (const LanInterface& i : service_.interfaces) {
      int e = avahi_entry_group_add_service_strlst(group_, i.index, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                   service_.name.c_str(), kServiceType, nullptr, host.c_str(),
                                                   static_cast<uint16_t>(service_.port), text);
      if (e < 0) {
        avahi_string_list_free(text);
        return avahi_strerror(e);
      }
    }
    avahi_string_list_free(text);
    int e = avahi_entry_group_commit(group_);
    return e < 0 ? avahi_strerror(e) : "";
  }

  void fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = why;
  }

  static void onClient(AvahiClient* c, AvahiClientState state, void* self) {
    auto* r = static_cast<Registration*>(self);
    if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_S_COLLISION)
      r->fail(avahi_strerror(avahi_client_errno(c)));
  }

  static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
    auto* r = static_cast<Registration*>(self);
    if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      r->fail(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      // Another device has the name: take the next free one ("Laser #2"),
      // as every announcing program does.
      if (++r->renames_ > 20) return r->fail("the name is taken on the network");
      char* next = avahi_alternative_service_name(r->service_.name.c_str());
      r->service_.name = next;
      avahi_free(next);
      avahi_entry_group_reset(g);
      if (std::string e = r->addLocked(); !e.empty()) r->fail(e);
    }
  }

  Service service_;
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  bool running_ = false;
  int renames_ = 0;
  mutable std::mutex mutex_;
  std::string failure_;
};

class MdnsAnnouncer : public Announcer {
 public:
  MdnsAnnouncer(int port, const Config& settings, std::function<int()> rawPort, LogFn log,
                std::chrono::milliseconds tick)
      : name_(instanceName(settings.name)),
        host_(announceHost()),
        port_(port),
        rawPort_(std::move(rawPort)),
        log_(std::move(log)),
        tick_(tick) {
    thread_ = std::thread([this] { run(); });
  }
  ~MdnsAnnouncer() override {
    stop();
    shutdown();
  }

  void stop() override {
    stop_.raise();
    done_.wait();
    if (thread_.joinable()) thread_.join();
  }

  void shutdown() override {
    std::shared_ptr<Registration> gone;
    {
      std::lock_guard lock(mu_);
      gone = std::move(server_);
    }
    if (!gone) return;
    // avahi-daemon may hang; the bridge goes on without waiting for it.
    auto finished = std::make_shared<OneShot>();
    std::thread([gone = std::move(gone), finished]() mutable {
      gone.reset();
      finished->raise();
    }).detach();
    finished->waitFor(std::chrono::seconds(2));
  }

  std::string host() const override { return host_; }

 private:
  void run() {
    std::string lastError;
    for (;;) {
      LanAddresses lan = lanAddresses();
      const std::string joined = joinAddresses(lan.addresses);
      const int raw = rawPort_ ? rawPort_() : 0;
      std::string lost;
      {
        std::lock_guard lock(mu_);
        if (server_) lost = server_->failure();
      }
      bool failed = retry_ || !lost.empty();
      if (!lost.empty() && lost != lastError) {
        log_("Bonjour announcement failed: " + plain(lost));
        lastError = lost;
      }
      if (const AnnounceStep step = announceStep(ips_, raw_, joined, raw, failed); step.renew) {
        shutdown();
        ips_ = joined;
        raw_ = raw;
        retry_ = false;
        if (step.sayNoAddress) {
          log_("Bonjour: no network address yet");
        } else if (!lan.addresses.empty()) {
          std::string error;
          Registration::Service service{name_, host_ + ".local", port_, textRecords(raw), lan.interfaces};
          std::shared_ptr<Registration> r = Registration::create(std::move(service), error);
          if (!r) {
            // Said once per reason: a bridge without avahi-daemon would
            // otherwise repeat it every tick.
            if (error != lastError) log_("Bonjour announcement failed: " + plain(error));
            lastError = error;
            retry_ = true;
          } else {
            {
              std::lock_guard lock(mu_);
              server_ = r;
            }
            lastError.clear();
            log_("announced as " + bridge::quoted(name_) + " on " + host_ + ".local (" + joined + "), port " +
                 std::to_string(port_));
          }
        }
      }
      if (stop_.waitFor(tick_)) break;
    }
    done_.raise();
  }

  const std::string name_;
  const std::string host_;
  const int port_;
  const std::function<int()> rawPort_;
  const LogFn log_;
  const std::chrono::milliseconds tick_;
  std::mutex mu_;
  std::shared_ptr<Registration> server_;
  std::string ips_;  // the loop's alone
  int raw_ = 0;
  bool retry_ = false;
  OneShot stop_, done_;
  std::thread thread_;
};

}  // namespace

std::string instanceName(const std::string& name) {
  std::string valid = toValidUtf8(name);
  if (valid.size() <= 63) return valid;
  size_t end = 0;
  for (size_t i = 0; i < valid.size();) {
    size_t len = utf8SequenceLength(valid, i);
    if (len == 0) len = 1;
    if (i + len > 63) break;
    i += len;
    end = i;
  }
  return valid.substr(0, end);
}

AnnounceStep announceStep(const std::string& lastIps, int lastRaw, const std::string& ips, int raw, bool failed) {
  AnnounceStep step;
  step.renew = ips != lastIps || raw != lastRaw || failed;
  // Only addresses that went away are news: a bridge that starts before its
  // network has an address says nothing until the first one comes.
  step.sayNoAddress = step.renew && ips.empty() && !lastIps.empty();
  return step;
}

std::vector<std::string> textRecords(int rawPort) {
  std::vector<std::string> text = {std::string("version=") + version()};
  if (rawPort > 0) text.push_back("raw=" + std::to_string(rawPort));
  return text;
}

std::unique_ptr<Announcer> startMdnsAnnouncer(int port, const Config& settings, const std::function<int()>& rawPort,
                                              const LogFn& log, std::chrono::milliseconds tick) {
  return std::make_unique<MdnsAnnouncer>(port, settings, rawPort, log, tick);
}

}  // namespace bridge
