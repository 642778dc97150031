#include "http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "tcp_socket.h"

namespace bridge {
namespace {

using Clock = std::chrono::steady_clock;

class SocketStream;

// Set by a handler's Body when the connection can't carry another request.
thread_local bool closeAfterResponse = false;
// The connection the current thread serves, and its server.
thread_local int currentConnection = -1;
thread_local HttpServer* currentServer = nullptr;
thread_local SocketStream* currentStream = nullptr;

// Connections beyond what the descriptor limit leaves room for are refused;
// the serial port, the raw port and the settings file need descriptors too.
constexpr size_t kMostConnections = 128;

size_t connectionLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kMostConnections;
  size_t room = rl.rlim_cur > 64 ? static_cast<size_t>(rl.rlim_cur - 64) / 2 : 4;
  return std::max<size_t>(4, std::min(kMostConnections, room));
}

const char kBusy[] = "the bridge has too many connections open; try again soon";

// Written straight to a connection that can't be served at all.
const std::string& busyReply() {
  static const std::string reply = [] {
    std::string body = std::string("{\"error\":\"") + kBusy + "\"}\n";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return reply;
}

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// Why the body being read stopped arriving, for the handler's answer.
thread_local std::string bodyFailure;

std::string seconds(std::chrono::milliseconds d) {
  auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

class SocketStream : public httplib::Stream, public HttpServer::RawReply {
 public:
  SocketStream(int fd, int wakeFd, std::chrono::milliseconds bodyStall, const BodyPace& pace)
      : fd_(fd), wakeFd_(wakeFd), bodyStall_(bodyStall), pace_(pace) {}

  void beginHeaders(Clock::time_point deadline) {
    headerDeadline_ = deadline;
    inBody_ = false;
    patient_ = true;
  }
  void beginBody() {
    inBody_ = true;
    patient_ = true;
    bodyStart_ = now();
    bodyBytes_ = 0;
    bodyFailure.clear();
  }

  // Waits for the first byte of the next request; a connection that stays
  // silent for `idle` is done.
  bool waitForRequest(std::chrono::milliseconds idle) {
    if (pos_ < len_) return true;
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, static_cast<int>(idle.count()));
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && !fds[1].revents && (fds[0].revents & POLLIN);
    }
  }

  bool is_readable() const override { return pos_ < len_ || waitReadable(); }
  bool is_writable() const override { return waitWritable(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= len_) {
      if (inBody_ && tooSlow()) return -1;
      if (!waitReadable()) {
        if (inBody_ && bodyFailure.empty()) bodyFailure = "nothing arrived for " + seconds(bodyStall_);
        return -1;
      }
      ssize_t n;
      do n = ::recv(fd_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t take = std::min(size, len_ - pos_);
    if (inBody_) bodyBytes_ += take;
    std::memcpy(ptr, buf_ + pos_, take);
    pos_ += take;
    return static_cast<ssize_t>(take);
  }

  // After a handler wrote its own reply, nothing more goes out.
  void takeOver() { takenOver_ = true; }
  // From now on reading takes only what has already arrived: a body nobody
  // asked for is never waited for.
  void stopWaiting() { patient_ = false; }

  bool write(std::string_view bytes) override {
    return sendAll(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  bool waitUntil(Clock::time_point until) override {
    for (;;) {
      // A client that closes or resets its end makes the socket readable;
      // a stream's client sends nothing else.
      struct pollfd fds[2] = {{fd_, POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
      int r = ::poll(fds, 2, msLeft(until));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return true;
      return r > 0 && !fds[1].revents && !(fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (takenOver_) return static_cast<ssize_t>(size);
    return sendAll(ptr, size);
  }

  ssize_t sendAll(const char* ptr, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable()) continue;
      return -1;
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  Clock::time_point now() const { return pace_.clock ? pace_.clock() : Clock::now(); }

  // One slow client must not hold the upload for ever: after the grace
  // period the body has to keep up an average rate.
  bool tooSlow() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - bodyStart_);
    if (elapsed <= pace_.grace) return false;
    double needed = static_cast<double>(pace_.minBytesPerSecond) * static_cast<double>(elapsed.count()) / 1000;
    if (static_cast<double>(bodyBytes_) >= needed) return false;
    bodyFailure = "it arrived too slowly (" + std::to_string(bodyBytes_) + " bytes in " + seconds(elapsed) +
                  "; it must average " + std::to_string(pace_.minBytesPerSecond / 1000) + " kB/s)";
    return true;
  }

  bool waitFor(short events, int timeoutMs) const {
    struct pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      int r = ::poll(fds, 2, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || fds[1].revents) return false;
      return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }
  bool waitReadable() const {
    if (!patient_) return waitFor(POLLIN, 0);
    int timeout = inBody_ ? static_cast<int>(bodyStall_.count()) : msLeft(headerDeadline_);
    if (timeout == 0) return false;
    return waitFor(POLLIN, timeout);
  }
  // A client that takes no data for a minute has gone.
  bool waitWritable() const { return waitFor(POLLOUT, 60000); }

  const int fd_;
  const int wakeFd_;
  const std::chrono::milliseconds bodyStall_;
  const BodyPace& pace_;
  Clock::time_point headerDeadline_{};
  Clock::time_point bodyStart_{};
  size_t bodyBytes_ = 0;
  bool inBody_ = false;
  bool patient_ = true;
  bool takenOver_ = false;
  char buf_[16384];
  size_t pos_ = 0, len_ = 0;
};

std::string lowerTrimmed(std::string s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A body whose length two headers disagree on, or that is framed in a way we
// don't read, must never reach a handler: what it reads would not be what
// the client (or a proxy before us) meant.
bool refuseFraming(const httplib::Request& req, httplib::Response& res) {
  auto fail = [&](int status, const std::string& message) {
    res.status = status;
    res.set_header("Connection", "close");
    res.set_header("Cache-Control", "no-store");
    res.set_content("{\"error\":\"" + message + "\"}\n", "application/json");
    closeAfterResponse = true;
    return true;
  };
  std::set<std::string> lengths;
  for (size_t i = 0; i < req.get_header_value_count("Content-Length"); ++i)
    lengths.insert(lowerTrimmed(req.get_header_value("Content-Length", i)));
  if (lengths.size() > 1) return fail(400, "the request gives two different Content-Length headers");
  size_t codings = req.get_header_value_count("Transfer-Encoding");
  if (codings > 1 || (codings == 1 && lowerTrimmed(req.get_header_value("Transfer-Encoding")) != "chunked"))
    return fail(501, "the bridge reads request bodies only whole or chunked, not in another transfer coding");
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a blank, "%XX" a byte, anything else itself.
std::string formDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string queryValue(const httplib::Request& req, std::string_view name) {
  std::string_view target = req.target;
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The name ends at the first "="; later ones belong to the value.
    size_t eq = pair.find('=');
    if (formDecoded(pair.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : formDecoded(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

Body::Body(const httplib::Request& req, const httplib::ContentReader* reader) : reader_(reader) {
  // A request carries a body only when it says so.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) reader_ = nullptr;
  if (req.get_header_value("Content-Length") == "0") reader_ = nullptr;
}

bool Body::read(size_t limit, std::string& out, bool& overLimit) {
  return stream(
      limit, [&](std::string_view chunk) { out.append(chunk); }, overLimit);
}

bool Body::stream(size_t limit, const std::function<void(std::string_view)>& take, bool& overLimit) {
  overLimit = false;
  if (used_) return complete_;
  used_ = true;
  if (!reader_) {
    complete_ = true;
    return true;
  }
  size_t kept = 0, discarded = 0;
  // Past the limit the rest is drained without keeping it, up to a little,
  // so a refusal can still be answered on a healthy connection.
  constexpr size_t kDrain = 1 << 20;
  bool ok = (*reader_)([&](const char* data, size_t len) {
    if (kept < limit) {
      size_t n = std::min(len, limit - kept);
      take(std::string_view(data, n));
      kept += n;
      data += n;
      len -= n;
    }
    if (len > 0) {
      overLimit = true;
      discarded += len;
      if (discarded > kDrain) return false;
    }
    return true;
  });
  complete_ = ok;
  if (!ok) {
    closeAfterResponse = true;
    failure_ = bodyFailure;
  }
  return ok;
}

void Body::finish(httplib::Response& res) {
  if (!used_) {
    // A refused request's body is taken only as far as it has already come:
    // a client sending it a byte at a time must not hold a worker with it.
    // The reader marks a body it could not take in whole as a bad request;
    // the handler's answer stands.
    if (currentStream) currentStream->stopWaiting();
    int status = res.status;
    std::string ignored;
    bool over;
    read(0, ignored, over);
    res.status = status;
  }
  if (!complete_) {
    closeAfterResponse = true;
    res.set_header("Connection", "close");
  }
}

void Router::add(const std::string& method, const std::string& path, Handler handler, Lane lane) {
  routes_[path][method] = std::move(handler);
  lanes_[path][method] = lane;
}

Lane Router::laneOf(const std::string& method, const std::string& path) const {
  auto p = lanes_.find(path);
  if (p == lanes_.end()) return Lane::Normal;
  auto m = p->second.find(method == "HEAD" ? "GET" : method);
  return m == p->second.end() ? Lane::Normal : m->second;
}

void Router::dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res,
                      Body& body) const {
  const bool unsafe = method != "GET" && method != "HEAD" && method != "OPTIONS";
  if (unsafe && guard_ && !guard_(req, res)) {
    body.finish(res);
    return;
  }
  const bool read = method == "GET" || method == "HEAD";
  if (read && readGuard_ && readGuarded_ && readGuarded_(req.path) && !readGuard_(req, res)) {
    body.finish(res);
    return;
  }
  const std::string lookup = method == "HEAD" ? "GET" : method;
  auto path = routes_.find(req.path);
  if (path != routes_.end()) {
    auto route = path->second.find(lookup);
    if (route != path->second.end()) {
      route->second(req, res, body);
      body.finish(res);
      return;
    }
  }
  if (lookup == "GET" && fallbackGet_) {
    fallbackGet_(req, res, body);
    body.finish(res);
    return;
  }
  // Every path answers GET through the web page.
  std::set<std::string> allowed = {"GET", "HEAD"};
  if (path != routes_.end())
    for (const auto& [m, h] : path->second) allowed.insert(m);
  std::string allow;
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"})
    if (allowed.count(m)) allow += (allow.empty() ? "" : ", ") + std::string(m);
  res.status = 405;
  res.set_header("Allow", allow);
  res.set_content("405 method not allowed\n", "text/plain; charset=utf-8");
  body.finish(res);
}

HttpServer::HttpServer(const Router& router) : router_(router), maxConnections_(connectionLimit()) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A request whose lane is full is answered at once, its body unread, and
  // its connection closed.
  auto admit = [this](const std::string& method, const httplib::Request& req, httplib::Response& res) {
    if (admitHandling(router_.laneOf(method, req.path))) return true;
    res.status = 503;
    res.set_header("Connection", "close");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Retry-After", "5");
    res.set_content(std::string("{\"error\":\"") + kBusy + "\"}\n", "application/json");
    closeAfterResponse = true;
    return false;
  };
  auto plain = [this, admit](const std::string& method) {
    return [this, method, admit](const httplib::Request& req, httplib::Response& res) {
      const std::string m = method == "GET" && req.method == "HEAD" ? "HEAD" : method;
      if (!admit(m, req, res) || refuseFraming(req, res)) return;
      Body body(req, nullptr);
      router_.dispatch(m, req, res, body);
    };
  };
  auto withBody = [this, admit](const std::string& method) {
    return [this, method, admit](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
      if (!admit(method, req, res) || refuseFraming(req, res)) return;
      Body body(req, &reader);
      router_.dispatch(method, req, res, body);
    };
  };
  set_keep_alive_max_count(1000000);
  // Tell clients how long an idle connection is kept.
  setIdleLimit(idleLimit_);
  Get(".*", plain("GET"));
  Options(".*", plain("OPTIONS"));
  Post(".*", withBody("POST"));
  Put(".*", withBody("PUT"));
  Patch(".*", withBody("PATCH"));
  Delete(".*", withBody("DELETE"));
}

void HttpServer::setIdleLimit(std::chrono::milliseconds idle) {
  idleLimit_ = idle;
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(idle.count() / 1000)));
}

HttpServer::~HttpServer() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string HttpServer::listen(const std::string& address) {
  address_ = address;
  std::string error;
  int fd = listenTcp(address, port_, error);
  if (fd < 0) return error;
  listenFd_ = fd;
  return {};
}

std::string HttpServer::serve() {
  std::chrono::milliseconds backoff{0};
  std::string result;
  while (!stopping_) {
    struct pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (stopping_ || fds[1].revents) break;
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      if (!transientAcceptError(err)) {
        result = "accept tcp " + address_ + ": " + std::strerror(err);
        break;
      }
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Wait for descriptors or memory to come free, a little longer each time.
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        struct pollfd wake = {wakeFd_, POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(backoff.count()));
      }
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    std::string peer;
    int peerPort = 0;
    addressOf(from, peer, peerPort);
    bool admitted;
    {
      std::lock_guard lock(mutex_);
      // One worker per connection, a few to spare for those still closing;
      // each holds a stack, which a small board's address space runs out of.
      if (!workers_) workers_ = std::make_unique<WorkerPool>(maxConnections_ + 8);
      // Closed connections give their descriptors back a moment later; never
      // hold more than twice the bound meanwhile.
      admitted = connections_.size() < 2 * maxConnections_ && (liveLocked() < maxConnections_ || makeRoomLocked());
      if (admitted) {
        connections_[fd] = {Phase::Idle, Clock::now(), std::move(peer), Lane::Normal};
        ++running_;
      }
    }
    if (admitted && workers_->run([this, fd] { serveConnection(fd); })) continue;
    if (admitted) {
      std::lock_guard lock(mutex_);
      connections_.erase(fd);
      --running_;
    }
    (void)!::send(fd, busyReply().data(), busyReply().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  std::unique_lock lock(mutex_);
  for (const auto& [fd, c] : connections_) ::shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [this] { return running_ == 0; });
  if (workers_) workers_->shutdown();
  return result;
}

size_t HttpServer::liveLocked() const {
  size_t live = 0;
  for (const auto& [fd, c] : connections_) live += c.phase != Phase::Closing ? 1 : 0;
  return live;
}

bool HttpServer::makeRoomLocked() {
  for (Phase wanted : {Phase::Idle, Phase::Reading}) {
    auto victim = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
      if (it->second.phase == wanted && (victim == connections_.end() || it->second.since < victim->second.since))
        victim = it;
    if (victim != connections_.end()) {
      victim->second.phase = Phase::Closing;
      // Wakes the connection's worker, which closes it.
      ::shutdown(victim->first, SHUT_RDWR);
      return true;
    }
  }
  return false;
}

void HttpServer::setPhase(int fd, Phase phase) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(fd);
  if (it == connections_.end() || it->second.phase == Phase::Closing) return;
  it->second.phase = phase;
  it->second.since = Clock::now();
}

HttpServer::Shares HttpServer::sharesLocked() const {
  Shares s = shares_;
  // What is left over is kept for the urgent routes.
  if (s.handlers == 0) s.handlers = maxConnections_ - std::max<size_t>(1, maxConnections_ / 8);
  if (s.perAddress == 0) s.perAddress = std::max<size_t>(1, maxConnections_ / 4);
  if (s.streams == 0) s.streams = std::max<size_t>(1, maxConnections_ / 16);
  return s;
}

bool HttpServer::admitLocked(Connection& c, Lane lane) const {
  if (lane == Lane::Urgent) return true;
  const Shares s = sharesLocked();
  size_t handlers = 0, fromPeer = 0, streams = 0;
  for (const auto& [fd, other] : connections_) {
    if (&other == &c || other.phase != Phase::Handling || other.lane == Lane::Urgent) continue;
    ++handlers;
    fromPeer += other.peer == c.peer ? 1 : 0;
    streams += other.lane == Lane::Stream ? 1 : 0;
  }
  return handlers < s.handlers && fromPeer < s.perAddress && (lane != Lane::Stream || streams < s.streams);
}

bool HttpServer::admitHandling(Lane lane) {
  HttpServer* server = currentServer;
  if (!server) return true;
  std::lock_guard lock(server->mutex_);
  auto it = server->connections_.find(currentConnection);
  if (it == server->connections_.end()) return true;
  Connection& c = it->second;
  if (!server->admitLocked(c, lane)) return false;
  if (c.phase != Phase::Closing) {
    c.phase = Phase::Handling;
    c.since = Clock::now();
  }
  c.lane = lane;
  return true;
}

HttpServer::RawReply* HttpServer::takeOverReply() {
  if (!currentStream) return nullptr;
  currentStream->takeOver();
  closeAfterResponse = true;
  return currentStream;
}

void HttpServer::stop() {
  if (stopping_.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

void HttpServer::serveConnection(int fd) {
  currentServer = this;
  currentConnection = fd;
  {
    SocketStream stream(fd, wakeFd_, bodyStall_, pace_);
    currentStream = &stream;
    bool closed = false;
    while (!closed && !stopping_ && stream.waitForRequest(idleLimit_)) {
      setPhase(fd, Phase::Reading);
      closeAfterResponse = false;
      stream.beginHeaders(Clock::now() + headerLimit_);
      bool ok = process_request(stream, false, closed, [&](httplib::Request&) { stream.beginBody(); });
      if (!ok || closeAfterResponse) break;
      setPhase(fd, Phase::Idle);
    }
  }
  currentServer = nullptr;
  currentStream = nullptr;
  currentConnection = -1;
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mutex_);
  // Closed under the lock, so the number is never reused by a new connection
  // while it still names this one in the table.
  ::close(fd);
  connections_.erase(fd);
  --running_;
  idle_.notify_all();
}

}  // namespace bridge
