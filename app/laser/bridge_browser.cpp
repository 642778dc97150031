/*
 * Runs an Avahi service browser on Avahi's thread and posts what it hears to the UI thread, where
 * heard() records it and publish() turns the records into a sorted list. A timer calls browse() to
 * renew the last-heard time of names still present, so only withdrawn names grow old enough to
 * drop out. resolve() needs a successful start() first: it starts an Avahi lookup under a ticket
 * number, then waits for the `resolved` signal that carries the same ticket. The UI-side maps are
 * touched only on the UI thread, the pending lookups only under the poll's lock.
 */
#include "laser/bridge_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include "laser/bridge_error.h"

using namespace std::chrono_literals;

namespace {
// Must stay below kForgetMs: heard() also publishes between beats, and a present bridge whose time
// was not renewed would then be dropped.
constexpr int kBrowseMs = 4000;
constexpr qint64 kForgetMs = 15'000;
constexpr auto kResolveLimit = 6s;
const char* const kNoAnswer = "That bridge didn't answer.";
const char* const kNoAddress = "Couldn't find that bridge's address.";
const std::string kSuffix = std::string("._orva._tcp.local");

// Builds the key used by all the maps. A null or empty domain counts as "local", so nameOf() can
// strip the suffix again.
std::string fullNameOf(const char* name, const char* domain) {
  return std::string(name) + "." + BridgeBrowser::kServiceType + "." + (domain && *domain ? domain : "local");
}
}  // namespace

// Everything Avahi touches; its callbacks run on Avahi's thread with the
// poll's lock held and only post to the UI thread.
struct BridgeBrowser::Impl {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  QPointer<BridgeBrowser> owner;
  // name and domain of each full name heard, for resolving
  std::map<std::string, std::pair<std::string, std::string>> names;
  // One resolve: the service's host and port, then that host's IPv4 address.
  struct Lookup {
    Impl* impl;
    int ticket;
    int port = 0;
  };
  // Owns each Lookup while Avahi holds a raw pointer to it. One whose caller gave up waiting stays
  // here until Avahi calls back or the Impl ends.
  std::vector<std::unique_ptr<Lookup>> lookups;  // touched under the poll's lock

  // The order matters: stopping the thread first means no callback runs during the teardown. The
  // browser goes before the client, because freeing a client also frees the objects made from it,
  // and the poll goes last because the client works through it.
  ~Impl() {
    if (poll) avahi_threaded_poll_stop(poll);
    if (browser) avahi_service_browser_free(browser);
    if (client) avahi_client_free(client);
    if (poll) avahi_threaded_poll_free(poll);
  }

  static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
                       const char*, const char* domain, AvahiLookupResultFlags, void* data) {
    auto* self = static_cast<Impl*>(data);
    // The other events carry no service name, so they must be turned away before fullNameOf()
    // builds a string from it.
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
    const std::string full = fullNameOf(name, domain);
    const bool present = event == AVAHI_BROWSER_NEW;
    // Avahi's strings last only for the callback, so copies travel with the posted call. By the
    // time it runs, stop() may have dropped impl_, hence the second check.
    QMetaObject::invokeMethod(
        self->owner.data(),
        [owner = self->owner, full, present, n = std::string(name), d = std::string(domain ? domain : "local")] {
          if (!owner || !owner->impl_) return;
          // Written and read on the UI thread alone, so the names need no poll lock.
          owner->impl_->names[full] = {n, d};
          owner->heard(full, present);
        },
        Qt::QueuedConnection);
  }

  // Posts the answer, then destroys the lookup; callers must not touch `lookup` afterwards. The
  // ticket is copied into the posted call before that happens.
  void finish(Lookup* lookup, std::string host, int port, std::string error) {
    QMetaObject::invokeMethod(
        owner.data(),
        [owner = owner, ticket = lookup->ticket, host, port, error] {
          if (owner) emit owner->resolved(ticket, QString::fromStdString(host), port, QString::fromStdString(error));
        },
        Qt::QueuedConnection);
    std::erase_if(lookups, [lookup](const auto& l) { return l.get() == lookup; });
  }

  static std::string text(const AvahiAddress* a) {
    char buf[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(buf, sizeof buf, a);
    return buf;
  }

  static void onHost(AvahiHostNameResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                     const AvahiAddress* address, AvahiLookupResultFlags, void* data) {
    auto* lookup = static_cast<Lookup*>(data);
    if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET)
      lookup->impl->finish(lookup, text(address), lookup->port, {});
    else lookup->impl->finish(lookup, {}, 0, kNoAddress);
    avahi_host_name_resolver_free(r);
  }

  static void onService(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                        const char*, const char*, const char* hostName, const AvahiAddress* address, uint16_t port,
                        AvahiStringList*, AvahiLookupResultFlags, void* data) {
    auto* lookup = static_cast<Lookup*>(data);
    Impl* impl = lookup->impl;
    if (event != AVAHI_RESOLVER_FOUND) {
      impl->finish(lookup, {}, 0, kNoAnswer);
    } else if (address && address->proto == AVAHI_PROTO_INET) {
      impl->finish(lookup, text(address), port, {});
    } else {
      // The service answered with another kind of address: ask for the
      // host's IPv4 one.
      lookup->port = port;
      if (!avahi_host_name_resolver_new(impl->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, hostName, AVAHI_PROTO_INET,
                                        AvahiLookupFlags(0), &Impl::onHost, lookup))
        impl->finish(lookup, {}, 0, kNoAddress);
    }
    // Freed on every path, since the host resolver works without it.
    avahi_service_resolver_free(r);
  }
};

BridgeBrowser::BridgeBrowser(QObject* parent) : QObject(parent) {}

BridgeBrowser::~BridgeBrowser() { stop(); }

bool BridgeBrowser::running() const { return impl_ != nullptr; }

std::string BridgeBrowser::nameOf(const std::string& fullName) {
  // The strict size test keeps a bare suffix from becoming an empty name.
  // "Workshop._orva._tcp.local" has 25 characters, the suffix 17, so the first 8 remain:
  // "Workshop". A name in another domain comes back whole.
  if (fullName.size() > kSuffix.size() && fullName.ends_with(kSuffix))
    return fullName.substr(0, fullName.size() - kSuffix.size());
  return fullName;
}

void BridgeBrowser::sortByName(std::vector<FoundBridge>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const FoundBridge& a, const FoundBridge& b) { return a.name < b.name; });
}

void BridgeBrowser::start() {
  if (impl_ || starting_) return;
  starting_ = true;
  auto impl = std::make_shared<Impl>();
  impl->owner = this;
  impl->poll = avahi_threaded_poll_new();
  int error = 0;
  if (impl->poll)
    impl->client = avahi_client_new(avahi_threaded_poll_get(impl->poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  if (impl->client)
    impl->browser = avahi_service_browser_new(impl->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType, nullptr,
                                              AvahiLookupFlags(0), &Impl::onBrowse, impl.get());
  starting_ = false;
  // No daemon, no bus: discovery stays off without a word; a later start
  // tries again.
  if (!impl->browser || avahi_threaded_poll_start(impl->poll) < 0) return;
  // Callbacks may already be running, but they post their results, which are handled only after
  // this function returns and so find impl_ set.
  impl_ = impl;
  browse();
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &BridgeBrowser::browse);
  timer_->start(kBrowseMs);
}

void BridgeBrowser::stop() {
  if (timer_) {
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
  }
  // A resolve() still waiting holds its own reference, so Avahi's thread then runs on until that
  // call ends. The list in found_ stays as it was.
  impl_.reset();
  present_.clear();
}

QCoro::Task<BridgeAddress> BridgeBrowser::resolve(FoundBridge bridge) {
  std::shared_ptr<Impl> impl = impl_;
  if (!impl) throw BridgeError(kNoAnswer);
  auto names = impl->names.find(bridge.fullName);
  std::string name = names != impl->names.end() ? names->second.first : bridge.name;
  std::string domain = names != impl->names.end() ? names->second.second : "local";
  const int ticket = ++tickets_;
  // Avahi objects may be used from another thread only under this lock. It also holds back the
  // answer until the lookup is in the list, where finish() expects to find it.
  avahi_threaded_poll_lock(impl->poll);
  auto lookup = std::make_unique<Impl::Lookup>(Impl::Lookup{impl.get(), ticket});
  AvahiServiceResolver* r = avahi_service_resolver_new(impl->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, name.c_str(),
                                                       kServiceType, domain.c_str(), AVAHI_PROTO_UNSPEC,
                                                       AvahiLookupFlags(0), &Impl::onService, lookup.get());
  if (r) impl->lookups.push_back(std::move(lookup));
  avahi_threaded_poll_unlock(impl->poll);
  if (!r) throw BridgeError(kNoAnswer);
  QPointer<BridgeBrowser> self(this);
  const auto deadline = std::chrono::steady_clock::now() + kResolveLimit;
  for (;;) {
    // Measured afresh on each turn, so answers for other tickets don't extend the wait: if one
    // arrives after 2 s, 4 s remain.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw BridgeError(kNoAnswer);
    auto answer = co_await qCoro(this, &BridgeBrowser::resolved, left);
    // The browser may have been destroyed during the wait, so `self` is tested before anything of
    // this object is used again.
    if (!self || !answer) throw BridgeError(kNoAnswer);
    const auto& [t, host, port, error] = *answer;
    if (t != ticket) continue;
    if (!error.isEmpty()) throw BridgeError(error.toStdString());
    co_return BridgeAddress{host.toStdString(), port};
  }
}

void BridgeBrowser::heard(const std::string& fullName, bool present) {
  present_[fullName] = present;
  // A withdrawn name only loses its flag. It stays listed until its last-heard time is too old:
  // renewed at 0 s and withdrawn at 1 s, it goes at the 16 s beat.
  if (!present) return;
  byFullName_[fullName] = FoundBridge{nameOf(fullName), fullName};
  lastSeen_[fullName] = QDateTime::currentDateTime();
  publish();
}

void BridgeBrowser::browse() {
  if (!impl_) return;
  // The daemon keeps answering for what is still there; what went quiet
  // stays listed until 15 s have passed.
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto& [full, present] : present_)
    if (present) lastSeen_[full] = now;
  publish();
}

void BridgeBrowser::publish() {
  const QDateTime now = QDateTime::currentDateTime();
  std::erase_if(lastSeen_, [&](const auto& e) { return e.second.msecsTo(now) > kForgetMs; });
  std::vector<FoundBridge> list;
  // heard() fills byFullName_ for every name and nothing erases it, so a name that returns through
  // browse() still has its entry.
  for (const auto& [full, when] : lastSeen_) list.push_back(byFullName_[full]);
  sortByName(list);
  // Bridges compare by full name alone, so `changed` is emitted only when the listed names or
  // their order differ.
  if (list == found_) return;
  found_ = std::move(list);
  emit changed();
}
