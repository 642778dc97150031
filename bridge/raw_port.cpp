#include "raw_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "tcp_socket.h"

namespace bridge {
namespace {

constexpr size_t kQueueChunks = 256;

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Longest method name worth waiting for.
constexpr size_t kLongestMethod = 16;
// Longest first line judged; past it the bytes are a sender's.
constexpr size_t kLongestOpening = 8192;

// One connection: what the laser sends waits in a bounded queue for the
// client's writer thread, so the laser's reader never waits for the network.
class RawClient : public RawSink {
 public:
  explicit RawClient(int fd) : fd_(fd) {}

  bool offer(const std::string& chunk) override {
    std::lock_guard lock(mutex_);
    if (queueClosed_) return true;
    if (queue_.size() >= kQueueChunks) return false;
    queue_.push_back(chunk);
    changed_.notify_one();
    return true;
  }

  // Wakes the reader and the writer; the descriptor itself is released only
  // once both have ended, so it can never be reused under them.
  void close() override {
    if (closed_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // The writer ends after what is already queued.
  void closeQueue() {
    std::lock_guard lock(mutex_);
    queueClosed_ = true;
    changed_.notify_all();
  }

  void writeLoop() {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || queueClosed_ || closed_; });
        if (closed_ || queue_.empty()) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!sendAll(fd_, chunk)) {
        close();
        return;
      }
    }
  }

 private:
  const int fd_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool queueClosed_ = false;
};

}  // namespace

// A browser can be made to send a request to any port it can reach: an
// HTTP request's body, or a TLS handshake's bytes, would then reach the
// laser, realtime bytes among them. GRBL lines never start like "METHOD
// target HTTP/n" (in any case, after blanks), nor with a TLS record's type.
Opening judgeOpening(std::string_view bytes) {
  if (bytes.empty()) return Opening::Undecided;
  // A TLS record opens with its content type, 20 to 23 (0x14 to 0x17).
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first >= 0x14 && first <= 0x17) return Opening::Foreign;
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  const size_t method = i;
  while (i < bytes.size() && isLetter(bytes[i])) ++i;
  if (i - method > kLongestMethod) return Opening::Grbl;
  if (i == bytes.size()) return Opening::Undecided;
  if (i == method || bytes[i] != ' ') return Opening::Grbl;
  ++i;
  while (i < bytes.size() && bytes[i] != ' ' && bytes[i] != '\r' && bytes[i] != '\n') ++i;
  if (i == bytes.size()) return bytes.size() > kLongestOpening ? Opening::Grbl : Opening::Undecided;
  if (bytes[i] != ' ') return Opening::Grbl;
  ++i;
  static const char kVersion[] = "HTTP/";
  for (size_t k = 0; k < sizeof kVersion - 1; ++k, ++i) {
    if (i == bytes.size()) return Opening::Undecided;
    if (std::toupper(static_cast<unsigned char>(bytes[i])) != kVersion[k]) return Opening::Grbl;
  }
  return Opening::Foreign;
}

RawPort::RawPort(Machine& machine, LogFn log, size_t maxClients, RawTiming timing)
    : machine_(machine), log_(std::move(log)), maxClients_(maxClients), timing_(timing) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RawPort::~RawPort() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string RawPort::listen(const std::string& address) {
  std::string error;
  int port = 0;
  listenFd_ = listenTcp(address, port, error);
  if (listenFd_ < 0) return error;
  port_ = port;
  return {};
}

void RawPort::stop() {
  uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

void RawPort::serve() {
  std::chrono::milliseconds backoff{0};
  while (listenFd_ >= 0) {
    struct pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (!transientAcceptError(err)) break;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        struct pollfd wake = {wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(backoff.count()));
      }
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    bool admitted;
    {
      std::lock_guard lock(mutex_);
      admitted = clients_ < maxClients_;
      if (admitted) ++clients_;
    }
    if (!admitted) {
      static const std::string full = "[MSG:Orva Bridge: too many raw clients are connected]\r\n";
      (void)!::send(fd, full.data(), full.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    // Without a thread for it (the address space or the thread limit used
    // up) the client is turned away; the bridge goes on.
    try {
      std::thread([this, fd] { serveClient(fd); }).detach();
    } catch (const std::system_error&) {
      static const std::string noRoom = "[MSG:Orva Bridge: no room for another raw client now]\r\n";
      (void)!::send(fd, noRoom.data(), noRoom.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      leave();
    }
  }
  // Nobody is accepted any more: connecting must fail rather than hang.
  port_ = 0;
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void RawPort::leave() {
  std::lock_guard lock(mutex_);
  --clients_;
}

void RawPort::serveClient(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A peer that went without a word (unplugged, its computer asleep) is
  // found within two minutes or so; the bridge's own reports to it don't
  // tell, as they may sit unacknowledged in the send queue.
  int idle = 60, interval = 10, probes = 6;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  unsigned timeout = 120000;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
  // A client that takes nothing for this long is gone; its writer must not
  // wait for it for ever.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  auto client = std::make_shared<RawClient>(fd);
  Machine::RawRole role = machine_.joinRaw(client);
  if (role == Machine::RawRole::Refused) {
    sendAll(fd, "[MSG:Orva Bridge: no laser connected]\r\n");
    ::close(fd);
    leave();
    return;
  }
  const std::string peer = peerName(fd);
  log_("raw client " + peer + " connected (control: " + (role == Machine::RawRole::Controller ? "true" : "false") +
       ")");
  std::thread writer;
  try {
    writer = std::thread([client] { client->writeLoop(); });
  } catch (const std::system_error&) {
    leave();
    machine_.leaveRaw(client, role);
    client->close();
    ::close(fd);
    log_("raw client " + peer + " turned away: no thread could be started for it");
    return;
  }
  using Clock = std::chrono::steady_clock;
  char buffer[1024];
  // The first line is judged whole: sent in pieces it would pass a look
  // at its first piece.
  std::string opening;
  bool judged = false;
  const Clock::time_point openingBy = Clock::now() + timing_.firstLine;
  Clock::time_point heard = Clock::now();
  // Control given up while idle; this client is no longer among the sinks.
  bool yielded = false;
  for (;;) {
    const bool watchIdle = judged && role == Machine::RawRole::Controller && !yielded;
    int wait = -1;
    if (!judged || watchIdle) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          (judged ? heard + timing_.controllerIdle : openingBy) - Clock::now());
      // Past the idle limit while the laser is busy: look again each second.
      wait = left.count() > 0 ? static_cast<int>(left.count()) + 1 : judged ? 1000 : 0;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) {
      if (!judged && Clock::now() >= openingBy) {
        judged = true;
        if (!opening.empty()) machine_.fromRaw(client, role, opening);
        opening.clear();
        heard = Clock::now();
      } else if (watchIdle && Clock::now() - heard >= timing_.controllerIdle) {
        Snapshot s = machine_.snapshot();
        if (s.controller == "passthrough" && s.status && s.status->state == "Idle") {
          // Idle, and this thread reads all it sends: nothing of it is left.
          machine_.leaveRaw(client, role, false);
          yielded = true;
          client->offer("[MSG:Orva Bridge: control given up after " +
                        std::to_string(timing_.controllerIdle.count() / 1000) +
                        " s without a byte; send anything to take it again]\r\n");
          log_("raw client " + peer + " gave up control: it sent nothing while the laser was idle");
        }
      }
      continue;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view bytes(buffer, static_cast<size_t>(n));
    heard = Clock::now();
    if (!judged) {
      opening.append(bytes);
      Opening kind = judgeOpening(opening);
      if (kind == Opening::Foreign) break;
      if (kind == Opening::Undecided) continue;
      judged = true;
      bytes = opening;
    }
    if (yielded) {
      // Whoever sends next takes the laser: this client again when it is
      // still free, else it watches.
      yielded = false;
      role = machine_.joinRaw(client);
      if (role == Machine::RawRole::Refused) break;
    }
    machine_.fromRaw(client, role, bytes);
    opening.clear();
  }
  // Room for the next client before the machine shows this one gone.
  leave();
  if (!yielded) machine_.leaveRaw(client, role);
  client->closeQueue();
  writer.join();
  client->close();
  ::close(fd);
  log_("raw client " + peer + " disconnected");
}

std::string startRawPort(Machine& machine, const std::string& address, const LogFn& log, std::function<int()>& openPort,
                         RawTiming timing) {
  // Lives as long as the program.
  auto* raw = new RawPort(machine, log, 16, timing);
  if (std::string err = raw->listen(address); !err.empty()) {
    delete raw;
    return err;
  }
  try {
    std::thread([raw] { raw->serve(); }).detach();
  } catch (const std::system_error& e) {
    delete raw;
    return std::string("no thread could be started for it: ") + e.what();
  }
  openPort = [raw] { return raw->port(); };
  return {};
}

}  // namespace bridge
