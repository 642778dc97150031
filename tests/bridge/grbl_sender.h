#pragma once
// A laser program on the raw GRBL port, as such programs speak to a laser on
// a network socket: lines streamed with character counting against GRBL's
// 127-byte buffer, realtime bytes sent on their own, and everything the
// laser says read line by line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class GrblSender {
 public:
  explicit GrblSender(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~GrblSender() { close(); }
  GrblSender(const GrblSender&) = delete;
  GrblSender& operator=(const GrblSender&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  // The next whole line (without its line end), status reports included;
  // nothing when the bridge closed the connection or `limit` passed.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // The next line that isn't a status report.
  std::optional<std::string> reply(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    for (;;) {
      auto l = line(limit);
      if (!l || l->empty() || (*l)[0] != '<') return l;
    }
  }

  // Everything until the bridge closes the connection.
  std::string rest() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fill(deadline)) {
    }
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
  }
  bool closedByPeer() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fill(deadline)) buffer_.clear();
    return eof_;
  }

  // Streams `lines` keeping at most 127 bytes unanswered, as GRBL senders
  // do; `each` runs after every answered line with its number. Returns the
  // number of lines answered "ok" before an error, a silence of 20 s or the
  // end.
  size_t stream(const std::vector<std::string>& lines, const std::function<void(size_t)>& each = {}) {
    std::deque<size_t> inFlight;
    size_t used = 0, next = 0, answered = 0;
    while (answered < lines.size()) {
      std::string batch;
      while (next < lines.size() && used + lines[next].size() + 1 <= 127) {
        batch += lines[next] + "\n";
        used += lines[next].size() + 1;
        inFlight.push_back(lines[next].size() + 1);
        ++next;
      }
      if (!batch.empty() && !send(batch)) return answered;
      auto r = reply();
      if (!r || *r != "ok" || inFlight.empty()) return answered;
      used -= inFlight.front();
      inFlight.pop_front();
      ++answered;
      if (each) each(answered);
    }
    return answered;
  }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 || eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buffer_;
};
