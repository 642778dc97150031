#pragma once
// A real mosquitto broker on a loopback port, started and stopped by the
// test, optionally with a password file; and a client that listens as Home
// Assistant does.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <mqtt/async_client.h>

#include "bridge_process.h"

class MosquittoBroker {
 public:
  // With a user, only that user and password get in. With `tls`, the
  // broker speaks only TLS, with a certificate for "localhost" signed by a
  // certificate authority of its own, in caFile().
  MosquittoBroker(std::filesystem::path dir, std::string user = {}, std::string password = {}, bool tls = false)
      : dir_(std::move(dir)), port_(freeLoopbackPort()), user_(std::move(user)), password_(std::move(password)) {
    std::ofstream conf(dir_ / "mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "persistence false\nlog_dest stderr\nlog_type information\n";
    if (tls) {
      ok_ = makeCertificates();
      conf << "cafile " << caFile() << "\ncertfile " << (dir_ / "server.pem").string() << "\nkeyfile "
           << (dir_ / "server.key").string() << "\n";
    }
    if (user_.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      conf << "allow_anonymous false\npassword_file " << (dir_ / "passwords").string() << "\n";
      std::string cmd = "mosquitto_passwd -b -c " + (dir_ / "passwords").string() + " " + user_ + " " + password_;
      ok_ = std::system(cmd.c_str()) == 0;
    }
    conf.close();
    start();
  }
  ~MosquittoBroker() { stop(); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // False when the broker didn't come up.
  bool start() {
    process_ = std::make_unique<BridgeProcessLike>(dir_ / "mosquitto.conf");
    // "running" comes once the listener is open and its certificates are read.
    ok_ = ok_ && process_->waitLog(" running") && process_->has("listen socket on port " + std::to_string(port_));
    return ok_;
  }
  bool ok() const { return ok_; }
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  void stop() {
    if (!process_) return;
    process_->signal(SIGTERM);
    process_->waitExit();
    process_.reset();
  }

 private:
  bool makeCertificates() {
    const std::string d = dir_.string();
    std::ofstream(dir_ / "san.ext") << "subjectAltName=DNS:localhost\n";
    std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    std::string cmd = "cd " + d + " && openssl req -x509" + key +
                      "-keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA" + " && openssl req" + key +
                      "-keyout server.key -out server.csr -subj /CN=localhost" +
                      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
                      " -out server.pem -days 2 -extfile san.ext >/dev/null 2>&1" +
                      // mosquitto started as root reads them as its own user.
                      " && chmod 0644 server.key";
    return std::system(cmd.c_str()) == 0;
  }
  // mosquitto as a child, its log read from standard error.
  struct BridgeProcessLike : ChildProgram {
    explicit BridgeProcessLike(const std::filesystem::path& conf)
        : ChildProgram({"/usr/sbin/mosquitto", "-c", conf.string()}) {}
  };
  std::filesystem::path dir_;
  int port_;
  std::string user_, password_;
  bool ok_ = true;
  std::unique_ptr<BridgeProcessLike> process_;
};

struct Received {
  std::string topic;
  std::string payload;
  bool retained;
};

class HomeAssistantListener {
 public:
  explicit HomeAssistantListener(const MosquittoBroker& broker,
                                 std::vector<std::string> topics = {"homeassistant/#", "orva/#"})
      : client_("tcp://" + broker.address(),
                "test-listener-" + std::to_string(::getpid()) + "-" + std::to_string(++serial()),
                static_cast<mqtt::iclient_persistence*>(nullptr)) {
    client_.set_message_callback([this](mqtt::const_message_ptr m) {
      std::lock_guard lock(mutex_);
      messages_.push_back({m->get_topic(), m->get_payload_str(), m->is_retained()});
      changed_.notify_all();
    });
    auto options = mqtt::connect_options_builder().clean_session(true).finalize();
    client_.connect(options)->wait();
    for (const auto& t : topics) client_.subscribe(t, 1)->wait();
  }
  ~HomeAssistantListener() {
    try {
      client_.disconnect()->wait();
    } catch (...) {
    }
  }
  void publish(const std::string& topic, const std::string& payload) {
    client_.publish(topic, payload, 1, false)->wait();
  }
  // Waits until `pred` holds over the messages so far.
  bool waitFor(const std::function<bool(const std::vector<Received>&)>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(messages_); });
  }
  std::vector<Received> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  // Client ids are unique: a broker drops the older of two sessions with one id.
  static int& serial() {
    static int n = 0;
    return n;
  }
  mqtt::async_client client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> messages_;
};
