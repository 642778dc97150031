#include "mdns_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <mutex>
#include <thread>

#include "build_info.h"
#include "lan_names.h"
#include "one_shot.h"
#include "utf8.h"

namespace bridge {
namespace {

constexpr const char* kServiceType = "_orva._tcp";

// What the announcer says, from its loop and from avahi's threads: a failure
// once per reason until the service is announced again, so a bridge waiting
// for avahi-daemon doesn't repeat itself on every try.
class Voice {
 public:
  explicit Voice(LogFn log) : log_(std::move(log)) {}
  void failed(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (why == lastError_) return;
    lastError_ = why;
    log_("Bonjour announcement failed: " + plain(why));
  }
  void announced(const std::string& line) {
    std::lock_guard lock(mutex_);
    lastError_.clear();
    log_(line);
  }
  void say(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_(line);
  }

 private:
  const LogFn log_;
  std::mutex mutex_;
  std::string lastError_;
};

// One registration with avahi-daemon, kept up as the daemon comes and goes.
// Its client waits for a daemon that isn't running yet, and is made anew
// when the daemon goes away (stopped, restarted), so the service returns
// with the daemon. The service is added only while the daemon runs: while
// it registers or renames its own host name it drops what clients added,
// and they add it again once it runs. Failures the registration can't get
// over (the daemon refuses the service) are kept for the announcer's next
// tick, which makes a new one.
class Registration {
 public:
  struct Service {
    std::string name;
    std::string host;  // with ".local"
    int port = 0;
    std::vector<std::string> text;
    std::vector<LanInterface> interfaces;
    std::string addresses;  // joined, as the log names them
  };

  static std::unique_ptr<Registration> create(Service service, std::shared_ptr<Voice> voice, std::string& error) {
    std::unique_ptr<Registration> r(new Registration(std::move(service), std::move(voice)));
    if (!(r->poll_ = avahi_threaded_poll_new())) {
      error = "out of memory";
      return nullptr;
    }
    // Its state callbacks run from here until the thread starts.
    if (!r->connect(error)) return nullptr;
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

 private:
  Registration(Service service, std::shared_ptr<Voice> voice)
      : service_(std::move(service)), voice_(std::move(voice)) {}

  // Runs before the thread starts or on it, where avahi may be called; so
  // do all the members but `failure_`.
  bool connect(std::string& error) {
    group_ = nullptr;
    int err = 0;
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &Registration::onClient, this, &err);
    if (!client_) error = avahi_strerror(err);
    return client_ != nullptr;
  }

  std::string addLocked() {
    if (!group_ && !(group_ = avahi_entry_group_new(client_, &Registration::onGroup, this)))
      return avahi_strerror(avahi_client_errno(client_));
    if (!avahi_entry_group_is_empty(group_)) return "";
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
    {
      std::lock_guard lock(mutex_);
      if (!failure_.empty()) return;
      failure_ = why;
    }
    voice_->failed(why);
  }

  // A client can't be freed inside its own callback: the new one is made
  // from the poll's next turn.
  static void reconnect(AvahiTimeout* t, void* self) {
    auto* r = static_cast<Registration*>(self);
    avahi_threaded_poll_get(r->poll_)->timeout_free(t);
    avahi_client_free(r->client_);
    r->client_ = nullptr;
    if (std::string error; !r->connect(error)) r->fail(error);
  }

  static void onClient(AvahiClient* c, AvahiClientState state, void* self) {
    auto* r = static_cast<Registration*>(self);
    // The first calls come from inside avahi_client_new, before it returns.
    r->client_ = c;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        if (std::string e = r->addLocked(); !e.empty()) r->fail(e);
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        if (r->group_) avahi_entry_group_reset(r->group_);
        break;
      case AVAHI_CLIENT_CONNECTING:
        r->voice_->failed(avahi_strerror(AVAHI_ERR_NO_DAEMON));
        break;
      case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
          const AvahiPoll* api = avahi_threaded_poll_get(r->poll_);
          timeval now{};
          if (api->timeout_new(api, avahi_elapse_time(&now, 0, 0), &Registration::reconnect, r)) {
            r->voice_->failed(avahi_strerror(AVAHI_ERR_NO_DAEMON));
            break;
          }
        }
        r->fail(avahi_strerror(avahi_client_errno(c)));
        break;
    }
  }

  static void onGroup(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
    auto* r = static_cast<Registration*>(self);
    r->group_ = g;
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
      r->voice_->announced("announced as " + bridge::quoted(r->service_.name) + " on " + r->service_.host + " (" +
                           r->service_.addresses + "), port " + std::to_string(r->service_.port));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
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
  const std::shared_ptr<Voice> voice_;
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
        voice_(std::make_shared<Voice>(std::move(log))),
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
    for (;;) {
      LanAddresses lan = lanAddresses();
      const std::string joined = joinAddresses(lan.addresses);
      const int raw = rawPort_ ? rawPort_() : 0;
      bool lost = false;
      {
        std::lock_guard lock(mu_);
        if (server_) lost = !server_->failure().empty();
      }
      if (const AnnounceStep step = announceStep(ips_, raw_, joined, raw, retry_ || lost); step.renew) {
        shutdown();
        ips_ = joined;
        raw_ = raw;
        retry_ = false;
        if (step.sayNoAddress) {
          voice_->say("Bonjour: no network address yet");
        } else if (!lan.addresses.empty()) {
          std::string error;
          Registration::Service service{name_, host_ + ".local", port_, textRecords(raw), lan.interfaces, joined};
          std::shared_ptr<Registration> r = Registration::create(std::move(service), voice_, error);
          if (!r) {
            voice_->failed(error);
            retry_ = true;
          } else {
            std::lock_guard lock(mu_);
            server_ = r;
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
  const std::shared_ptr<Voice> voice_;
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
