#include "raw_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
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

// A browser can be made to send an HTTP request to any port it can reach;
// its body would then run on the laser. GRBL lines never start like this.
bool looksLikeHttp(std::string_view bytes) {
  static const char* methods[] = {"GET /", "POST /", "PUT /", "HEAD /", "DELETE /", "PATCH /", "OPTIONS "};
  for (const char* m : methods)
    if (bytes.substr(0, std::char_traits<char>::length(m)) == m) return true;
  return false;
}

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

RawPort::RawPort(Machine& machine, LogFn log, size_t maxClients)
    : machine_(machine), log_(std::move(log)), maxClients_(maxClients) {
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
    std::thread([this, fd] { serveClient(fd); }).detach();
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
  std::thread writer([client] { client->writeLoop(); });
  char buffer[1024];
  bool first = true;
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view bytes(buffer, static_cast<size_t>(n));
    if (first && looksLikeHttp(bytes)) break;
    first = false;
    machine_.fromRaw(client, role, bytes);
  }
  // Room for the next client before the machine shows this one gone.
  leave();
  machine_.leaveRaw(client, role);
  client->closeQueue();
  writer.join();
  client->close();
  ::close(fd);
  log_("raw client " + peer + " disconnected");
}

std::string startRawPort(Machine& machine, const std::string& address, const LogFn& log,
                         std::function<int()>& openPort) {
  // Lives as long as the program.
  auto* raw = new RawPort(machine, log);
  if (std::string err = raw->listen(address); !err.empty()) {
    delete raw;
    return err;
  }
  openPort = [raw] { return raw->port(); };
  std::thread([raw] { raw->serve(); }).detach();
  return {};
}

}  // namespace bridge
