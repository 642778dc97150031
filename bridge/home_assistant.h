#pragma once
// The Home Assistant link: one MQTT session at a time with the broker in the
// settings, announcing the bridge as a device, publishing its state, taking
// stop, pause and resume, and sending pictures of the bed during a job. The
// rest of the bridge only reads its status.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "camera.h"
#include "config.h"
#include "log.h"
#include "one_shot.h"

namespace bridge {

class Machine;
struct HaSettings;

struct HAStatus {
  bool enabled = false;
  bool connected = false;
  std::string broker;
  std::string error;
};

class HomeAssistantLink {
 public:
  virtual ~HomeAssistantLink() = default;
  virtual HAStatus status() const = 0;
  // After quit: waits at most `limit` for the link to say goodbye.
  virtual void awaitEnd(std::chrono::milliseconds limit) { (void)limit; }
};

class NoHomeAssistant : public HomeAssistantLink {
 public:
  HAStatus status() const override { return {}; }
};

struct HaTiming {
  using ms = std::chrono::milliseconds;
  ms tick{1000};          // the loop's turn
  ms stateRepeat{15000};  // an unchanged state goes out again after this
  ms pictureEvery{5000};
  ms connectWait{15000};  // for the broker's answer, and again before a retry
  ms idleWait{2000};      // between looks at the settings while the link is off
  // Every interval divided by `speedup`, the broker's answer never waited
  // for less than 5 s.
  static HaTiming scaled(int speedup);
};

struct HaOptions {
  std::string pageHost;  // the web page's host name for the device's link
  std::string suffix;    // makes this computer's node id its own
  HaTiming timing;
};

class HomeAssistant : public HomeAssistantLink {
 public:
  // Starts the link's loop at once. `quit` ends it; raise it before the
  // link is destroyed.
  HomeAssistant(Machine& machine, Camera& camera, std::function<Config()> settings, const OneShot& quit, LogFn log,
                HaOptions options);
  ~HomeAssistant() override;

  HAStatus status() const override;
  void awaitEnd(std::chrono::milliseconds limit) override { ended_.waitFor(limit); }

 private:
  struct Session;
  void run();
  // One session with the broker: true when new settings ended it, false on quit.
  bool session(const HaSettings& settings);
  // A new client for the session, its handlers set.
  void makeClient(Session& s);
  // Connects, trying again every while: nothing once connected, else what
  // the session returns (quit, or new settings before it connected).
  std::optional<bool> connect(Session& s);
  // Clears the announcements of the entities that the new settings drop.
  void withdrawEntities(Session& s, const HaSettings& now);
  // One beat: the state when it changed or is due again, and a picture of
  // the bed during a job.
  void publishTick(Session& s);
  void setStatus(const std::function<void(HAStatus&)>& change);
  void command(const std::string& text);
  // Runs `work` on a thread of its own that the destructor waits for; false
  // (and `work` not run) when no thread could be started.
  bool spawn(std::function<void()> work);
  // Waits until `deadline`, the session's connect signal or quit; false on quit.
  bool waitTurn(std::chrono::steady_clock::time_point deadline, bool* connected);

  Machine& machine_;
  Camera& camera_;
  const std::function<Config()> settings_;
  const OneShot& quit_;
  const LogFn log_;
  const HaOptions options_;

  mutable std::mutex mutex_;  // guards status_
  HAStatus status_;

  std::mutex waitMutex_;  // guards the two flags below
  std::condition_variable wake_;
  bool connectSignal_ = false;
  bool quitting_ = false;

  std::mutex tasksMutex_;  // guards activeTasks_
  std::condition_variable tasksDone_;
  size_t activeTasks_ = 0;
  // One stop, and one picture, at a time: a flood of commands must not
  // become a flood of threads.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> picturing_{false};
  OneShot ended_;
  std::thread quitWatch_;
  std::thread loop_;
};

}  // namespace bridge
