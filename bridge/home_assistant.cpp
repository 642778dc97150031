/*
 * Runs the MQTT session that links the bridge to Home Assistant. A loop thread reads the settings
 * and holds one session after another: connect, then a beat that publishes state and pictures
 * until the settings change or quit is raised, then a goodbye. The client's own threads call the
 * handlers, which announce the entities on connecting and pass incoming commands to the machine.
 * They meet the loop through status_ under mutex_ and connectSignal_ under waitMutex_, while slow
 * work goes to counted threads that the destructor waits for.
 */
#include "home_assistant.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <system_error>

#include <mqtt/async_client.h>

#include "ha_entities.h"
#include "ha_names.h"
#include "machine.h"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Makes a payload such as " STOP" with a line end match the plain words that command compares
// with.
std::string trimmedLower(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Host and port of "scheme://host:port" ("[v6]:port" without brackets).
void hostAndPort(const std::string& url, std::string& host, std::string& port) {
  // Needs an address as brokerUrl returns it, with "://" in it. The last colon splits off the
  // port, so "[::1]:1883" gives "::1" and "1883".
  std::string rest = url.substr(url.find("://") + 3);
  size_t colon = rest.rfind(':');
  host = rest.substr(0, colon);
  port = colon == std::string::npos ? "" : rest.substr(colon + 1);
  if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
}

enum class Reach { NoSuchHost, Refused, Answers };

// Looks at the address the way the client did, to tell why it couldn't
// connect: the client's own error says only that it failed.
Reach probe(const std::string& url) {
  std::string host, port;
  hostAndPort(url, host, port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return Reach::NoSuchHost;
  Reach result = Reach::Refused;
  for (addrinfo* a = list; a && result == Reach::Refused; a = a->ai_next) {
    // A non-blocking connect returns at once, which lets poll limit the wait to 3 seconds for each
    // address; a blocking one could hang far longer.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) result = Reach::Answers;
    else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // A socket also turns writable when its connect fails, so only SO_ERROR tells the two apart.
      // A timeout leaves the result at Refused and the next address is tried.
      if (::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        result = Reach::Answers;
    }
    ::close(fd);
  }
  ::freeaddrinfo(list);
  return result;
}

// The failure in words for the status: refused credentials, nothing
// listening, an unknown name, a secure link that couldn't be trusted, or
// the client's own text.
std::string describeFailure(const mqtt::exception& e, const std::string& url) {
  int rc = e.get_return_code();
  // These are MQTT's own connect return codes for bad credentials and for a client that isn't
  // authorized, so the broker was reached and no probe is needed.
  if (rc == 4 || rc == 5) return "the broker refused the username or password";
  if (rc == MQTTASYNC_FAILURE) {
    switch (probe(url)) {
      case Reach::NoSuchHost:
        return "that broker address can't be found";
      case Reach::Refused:
        return "nothing answered at that address — check the broker's address and port";
      case Reach::Answers:
        // The probe could open a TCP connection, so on an encrypted address the secure handshake
        // is taken as what failed. On a plain one the client's text is used.
        if (isEncryptedUrl(url))
          return "the secure connection to the broker failed — its certificate isn't trusted by this "
                 "computer or doesn't match the broker's name";
        break;
    }
  }
  std::string text = e.get_message();
  if (text.empty()) text = e.what();
  return text;
}

}  // namespace

HaTiming HaTiming::scaled(int speedup) {
  HaTiming t;
  if (speedup <= 1) return t;
  // Integer division can reach 0, which would make the loop spin; 1 ms is the floor. A speedup of
  // 10 turns the tick into 100 ms, while the connect wait's 1500 ms is raised to 5000.
  auto s = [speedup](ms& v) { v = std::max(ms(1), v / speedup); };
  s(t.tick);
  s(t.stateRepeat);
  s(t.pictureEvery);
  s(t.idleWait);
  // A busy test machine must not look like a broker that never answers.
  t.connectWait = std::max(ms(5000), t.connectWait / speedup);
  return t;
}

HomeAssistant::HomeAssistant(Machine& machine, Camera& camera, std::function<Config()> settings, const OneShot& quit,
                             LogFn log, HaOptions options)
    : machine_(machine),
      camera_(camera),
      settings_(std::move(settings)),
      quit_(quit),
      log_(std::move(log)),
      options_(std::move(options)) {
  // The loop sleeps on wake_, which the quit signal knows nothing of; this thread turns one into
  // the other. Setting the flag under waitMutex_ means waitTurn can't miss it between its check
  // and its sleep.
  quitWatch_ = std::thread([this] {
    quit_.wait();
    std::lock_guard lock(waitMutex_);
    quitting_ = true;
    wake_.notify_all();
  });
  loop_ = std::thread([this] {
    run();
    ended_.raise();
  });
}

HomeAssistant::~HomeAssistant() {
  // This join returns only once quit has been raised. The loop is joined before the tasks are
  // counted, because its beats start new ones.
  quitWatch_.join();
  loop_.join();
  std::unique_lock lock(tasksMutex_);
  tasksDone_.wait(lock, [this] { return activeTasks_ == 0; });
}

HAStatus HomeAssistant::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void HomeAssistant::setStatus(const std::function<void(HAStatus&)>& change) {
  std::lock_guard lock(mutex_);
  // The change runs with mutex_ held, so it must not call status() or setStatus() itself.
  change(status_);
}

bool HomeAssistant::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(tasksMutex_);
    // Counted before the thread exists; counted inside it, a task just started could be overlooked
    // by the destructor.
    ++activeTasks_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      try {
        // An exception leaving a thread's function would end the whole program, so it stops here.
        work();
      } catch (...) {
      }
      std::lock_guard lock(tasksMutex_);
      --activeTasks_;
      // Notifying under the lock keeps the destructor from finishing its wait, and destroying
      // tasksDone_, while this call is still using it.
      tasksDone_.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(tasksMutex_);
    --activeTasks_;
    tasksDone_.notify_all();
    return false;
  }
}

bool HomeAssistant::waitTurn(Clock::time_point deadline, bool* connected) {
  std::unique_lock lock(waitMutex_);
  // The condition is checked before sleeping, so a signal raised earlier still counts. With a null
  // connected, the connect signal neither ends the wait nor is used up, and the next caller that
  // asks for it gets it.
  wake_.wait_until(lock, deadline, [&] { return quitting_ || (connected && connectSignal_); });
  if (quitting_) return false;
  if (connected) {
    *connected = connectSignal_;
    connectSignal_ = false;
  }
  return true;
}

// Runs on the client's callback thread with text already trimmed and in lower case.
void HomeAssistant::command(const std::string& text) {
  if (text == "stop") {
    // The stop under way already does what this one asks.
    if (stopping_.exchange(true)) return;
    log_("home assistant: stop");
    // A stop waits for the laser to hold; the client's thread must not.
    bool started = spawn([this] {
      machine_.stop();
      stopping_ = false;
    });
    if (!started) {
      // No thread to spare: the hold and reset go out from here, as the
      // laser must stop either way.
      machine_.stop();
      stopping_ = false;
    }
  } else if (text == "pause") {
    log_("home assistant: pause");
    machine_.pause();
  } else if (text == "resume") {
    log_("home assistant: resume");
    // resume returns an error text, empty on success.
    if (std::string err = machine_.resume(); !err.empty()) log_("home assistant: resume: " + err);
  } else {
    log_("home assistant: unknown command " + bridge::quoted(text));
  }
}

void HomeAssistant::run() {
  for (;;) {
    HaSettings settings = haSettingsOf(settings_(), options_.pageHost);
    if (!settings.broker.empty()) {
      // False means quit. After true the loop goes round at once, so the new settings get their
      // session without the idle wait.
      if (!session(settings)) return;
      continue;
    }
    // Clears the broker and error that an earlier session may have left.
    setStatus([](HAStatus& s) { s = {}; });
    if (!waitTurn(Clock::now() + options_.timing.idleWait, nullptr)) return;
  }
}

namespace {
mqtt::connect_options connectOptions(const HaSettings& settings, const std::string& base, const std::string& url) {
  mqtt::connect_options_builder builder;
  // The broker publishes the will itself when the link breaks without a goodbye, and retains it,
  // so Home Assistant sees "offline" even if it starts later. A clean session makes the broker
  // forget subscriptions, so the connected handler has to subscribe each time.
  builder.clean_session(true).keep_alive_interval(30s).connect_timeout(30s).automatic_reconnect(1s, 30s).will(
      mqtt::message(base + "/status", "offline", 1, true));
  if (!settings.user.empty()) builder.user_name(settings.user);
  if (!settings.pass.empty()) builder.password(settings.pass);
  if (isEncryptedUrl(url))
    builder.ssl(mqtt::ssl_options_builder().enable_server_cert_auth(true).verify(true).finalize());
  return builder.finalize();
}
}  // namespace

// One session's names, its client and what it last published.
struct HomeAssistant::Session {
  Session(const HaSettings& chosen, std::string nodeName, std::string broker)
      : settings(chosen), node(std::move(nodeName)), base("orva/" + node), url(std::move(broker)) {}

  // A reference: the settings must outlive the session, as the local in run() does.
  const HaSettings& settings;
  // Members are initialised in the order of declaration, and base is built from node, so node must
  // stay ahead of it.
  std::string node, base, url;
  std::shared_ptr<mqtt::async_client> client;
  std::optional<std::string> lastState;
  Clock::time_point lastSent{}, lastPicture{};
  bool hadPicture = false, wasActive = false;
};

void HomeAssistant::makeClient(Session& s) {
  auto c =
      std::make_shared<mqtt::async_client>(clientUrl(s.url), s.node, static_cast<mqtt::iclient_persistence*>(nullptr));
  // The handler is stored in the client itself; a shared_ptr captured there would keep the client
  // alive for good, so it takes a plain pointer.
  mqtt::async_client* raw = c.get();
  c->set_connected_handler(
      [this, raw, node = s.node, base = s.base, url = s.url, settings = s.settings](const std::string&) {
        try {
          // Runs on automatic reconnects as well as on the first connect. None of these calls is
          // waited for, since waiting on the client's callback thread would hold up the very work
          // being waited for.
          for (const HaEntity& e : haEntities(node, base, settings))
            raw->publish(e.topic(settings.prefix, node), writeCompact(e.config), 1, true);
          raw->publish(base + "/status", "online", 1, true);
          raw->subscribe(base + "/command", 1);
        } catch (const mqtt::exception&) {
          // The connection went again; the next one announces anew.
          return;
        }
        setStatus([](HAStatus& st) {
          st.connected = true;
          st.error.clear();
        });
        log_("home assistant: connected to " + url + " as " + node);
        std::lock_guard lock(waitMutex_);
        // Makes the session forget its last state, so the entities get a value at once and not
        // only on the next change or repeat.
        connectSignal_ = true;
        wake_.notify_all();
      });
  c->set_connection_lost_handler([this](const std::string& cause) {
    std::string why = cause.empty() ? "the connection closed" : cause;
    setStatus([&](HAStatus& st) {
      st.connected = false;
      st.error = "lost the broker: " + why;
    });
    log_("home assistant: lost the broker: " + plain(why));
  });
  // The topic isn't checked because the command topic is the only one subscribed to.
  c->set_message_callback(
      [this](mqtt::const_message_ptr message) { command(trimmedLower(message->get_payload_str())); });
  s.client = std::move(c);
}

std::optional<bool> HomeAssistant::connect(Session& s) {
  const HaTiming& timing = options_.timing;
  const mqtt::connect_options options = connectOptions(s.settings, s.base, s.url);
  for (;;) {
    makeClient(s);
    std::string error;
    try {
      // wait_for returns false when time runs out and throws when the connect itself failed; both
      // end up in error.
      if (!s.client->connect(options)->wait_for(timing.connectWait)) error = "the broker didn't answer";
    } catch (const mqtt::exception& e) {
      error = describeFailure(e, s.url);
    }
    if (error.empty()) return std::nullopt;
    setStatus([&](HAStatus& st) { st.error = error; });
    log_("home assistant: can't connect to " + s.url + ": " + error);
    s.client.reset();
    // Passing null leaves the connect signal alone. New settings are looked at only after this
    // wait, so a corrected address can take up to connectWait to be tried.
    if (!waitTurn(Clock::now() + timing.connectWait, nullptr)) return false;
    if (haSettingsOf(settings_(), options_.pageHost) != s.settings) return true;
  }
}

void HomeAssistant::withdrawEntities(Session& s, const HaSettings& now) {
  std::vector<HaEntity> keptList;
  // With another prefix or node id the old topics are no longer used, so the list stays empty and
  // all the old entities go. If just the camera was switched off, only its announcement is
  // cleared.
  if (now.prefix == s.settings.prefix && nodeId(now.name, options_.suffix) == s.node)
    keptList = haEntities(s.node, {}, now);
  for (const HaEntity& old : haEntities(s.node, s.base, s.settings)) {
    bool kept = false;
    for (const HaEntity& k : keptList) kept |= k.component == old.component && k.object == old.object;
    if (kept) continue;
    try {
      // An empty retained message deletes the stored announcement, and Home Assistant removes the
      // entity.
      s.client->publish(old.topic(s.settings.prefix, s.node), std::string(), 1, true)->wait_for(1s);
    } catch (const mqtt::exception&) {
    }
  }
}

void HomeAssistant::publishTick(Session& s) {
  const HaTiming& timing = options_.timing;
  Snapshot snap = machine_.snapshot();
  std::string state = haState(std::chrono::system_clock::now(), snap);
  Clock::time_point t = Clock::now();
  // State messages aren't retained, so a Home Assistant that has just started gets a value from
  // the regular repeat.
  if (!s.lastState || *s.lastState != state || t - s.lastSent >= timing.stateRepeat) {
    try {
      s.client->publish(s.base + "/state", state, 0, false);
    } catch (const mqtt::exception&) {
    }
    s.lastState = state;
    s.lastSent = t;
  }
  bool active = snap.job && isActive(snap.job->state);
  // Pictures go out at the start of a job and every pictureEvery during it, plus one on the first
  // beat after it ends, to show the finished bed. With 5 seconds and a job ending at 12, that
  // means about 0, 5, 10 and 12.
  if (s.settings.camera &&
      ((active && (!s.hadPicture || t - s.lastPicture >= timing.pictureEvery)) || (s.wasActive && !active))) {
    s.lastPicture = t;
    s.hadPicture = true;
    // Fetching a frame can take a while and must not delay the beat. The task holds its own
    // reference to the client, which may outlast the session.
    if (!picturing_.exchange(true) && !spawn([this, client = s.client, base = s.base] {
          CameraFrame f = camera_.frame(0, camera_.timing().frameWait);
          picturing_ = false;
          if (!f.error.empty()) return;
          try {
            client->publish(base + "/camera", f.jpeg->data(), f.jpeg->size(), 0, false);
          } catch (const mqtt::exception&) {
          }
        }))
      picturing_ = false;
  }
  s.wasActive = active;
}

bool HomeAssistant::session(const HaSettings& settings) {
  const HaTiming& timing = options_.timing;
  Session s(settings, nodeId(settings.name, options_.suffix), brokerUrl(settings.broker));
  setStatus([&](HAStatus& st) { st = {true, false, s.url, {}}; });
  {
    std::lock_guard lock(waitMutex_);
    // A signal left over from the previous session would be taken for this one's.
    connectSignal_ = false;
  }
  // Connecting, and trying again every while until it works or the
  // settings change.
  if (auto ended = connect(s)) return *ended;

  bool changed = false;
  Clock::time_point nextTick = Clock::now() + timing.tick;
  for (;;) {
    bool connectedNow = false;
    if (!waitTurn(nextTick, &connectedNow)) break;
    // The beat moves on only once it is due, so waking early for a connect signal doesn't shift
    // it.
    if (Clock::now() >= nextTick) nextTick = Clock::now() + timing.tick;
    if (connectedNow) s.lastState.reset();
    HaSettings now = haSettingsOf(settings_(), options_.pageHost);
    if (now != settings) {
      now = haSettingsOf(settings_(), options_.pageHost);
      if (s.client->is_connected()) withdrawEntities(s, now);
      changed = true;
      break;
    }
    // The client reconnects by itself; until then the loop keeps watching for quit and new
    // settings.
    if (!s.client->is_connected()) continue;
    publishTick(s);
  }

  try {
    // After an orderly disconnect the broker drops the will, so "offline" has to be published
    // here, and waited for, before disconnecting.
    s.client->publish(s.base + "/status", "offline", 1, true)->wait_for(2s);
  } catch (const mqtt::exception&) {
  }
  try {
    s.client->disconnect(500)->wait_for(2s);
  } catch (const mqtt::exception&) {
  }
  return changed;
}

}  // namespace bridge
