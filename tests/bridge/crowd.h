#pragma once
// Many loopback connections of one client, each sending the same request
// head and then nothing more: uploads that crawl, picture viewers that never
// leave. Each connection's answer is read only as far as its status line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class Crowd {
 public:
  Crowd(int port, size_t count, const std::string& request) {
    for (size_t i = 0; i < count; ++i) {
      int fd = connectFrom("127.0.0.1", port);
      if (fd < 0) break;
      (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      members_.push_back({fd, {}, false});
    }
  }
  ~Crowd() {
    for (const auto& m : members_) ::close(m.fd);
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  size_t size() const { return members_.size(); }

  // Waits until `count` connections were answered with anything but a 200;
  // false when nothing new came for 20 s.
  bool waitRefused(size_t count) {
    while (refused() < count) {
      std::vector<pollfd> fds;
      std::vector<Member*> who;
      for (auto& m : members_)
        if (!m.done) {
          fds.push_back({m.fd, POLLIN, 0});
          who.push_back(&m);
        }
      if (fds.empty() || ::poll(fds.data(), fds.size(), 20000) <= 0) return false;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buf[256];
        ssize_t n = ::recv(who[i]->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) who[i]->head.append(buf, static_cast<size_t>(n));
        // A status line read, or the connection closed without one.
        who[i]->done = n == 0 || (n < 0 && errno != EAGAIN) || who[i]->head.find("\r\n") != std::string::npos;
      }
    }
    return true;
  }
  size_t refused() const {
    size_t n = 0;
    for (const auto& m : members_)
      n += m.head.rfind("HTTP/1.1 ", 0) == 0 && m.head.find("\r\n") != std::string::npos &&
                   m.head.compare(9, 3, "200") != 0
               ? 1
               : 0;
    return n;
  }

  // A connection to `port` on 127.0.0.1 from the loopback address `source`.
  static int connectFrom(const char* source, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  struct Member {
    int fd;
    std::string head;
    bool done;
  };
  std::vector<Member> members_;
};
