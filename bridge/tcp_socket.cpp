/*
 * Turns "host:port" text into a listening stream socket, and socket addresses and accept errors
 * into something callers can print or act on. listenTcp resolves the text, tries the resulting
 * addresses in order until one listens, then reads the bound port back through addressOf; peerName
 * uses the same helper for the far end of a connection. No state is kept between calls, and the
 * returned descriptor is the caller's to close.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge {

// A family other than IPv4 or IPv6 gives an empty `ip`, since buf starts zeroed, and leaves `port`
// as it was.
void addressOf(const sockaddr_storage& ss, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  }
  ip = buf;
}

std::string peerName(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  std::string ip;
  int port = 0;
  addressOf(ss, ip, port);
  // An IPv4 client of a dual-stack listener reads as its IPv4 address.
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip.erase(0, 7);
  // Brackets keep the address's own colons apart from the one before the port.
  if (ip.find(':') != std::string::npos) ip = "[" + ip + "]";
  return ip + ":" + std::to_string(port);
}

// On Linux, accept() also reports network errors already pending on the new connection, such as
// ENETDOWN, which say nothing about the listener. EBADF or EINVAL falls to false, because retrying
// on the same descriptor would fail again.
bool transientAcceptError(int err) {
  switch (err) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
    case EPERM:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

int listenTcp(const std::string& address, int& port, std::string& error) {
  auto fail = [&](const std::string& step, int err) {
    return "listen tcp " + address + ": " + step + std::strerror(err);
  };
  // The last colon splits, so "[::1]:80" gives host "[::1]" and service "80"; the brackets come
  // off below because getaddrinfo wants the bare address.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    error = "listen tcp " + address + ": missing port in address";
    return -1;
  }
  std::string host = address.substr(0, colon);
  std::string service = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  // An empty host asks for IPv6 first, since one such socket can take IPv4 as well; IPv4 is looked
  // up only if that fails.
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  addrinfo* found = nullptr;
  int rc =
      ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.empty() ? "0" : service.c_str(), &hints, &found);
  if (rc != 0 && host.empty()) {
    hints.ai_family = AF_INET;
    rc = ::getaddrinfo(nullptr, service.empty() ? "0" : service.c_str(), &hints, &found);
  }
  if (rc != 0) {
    error = "listen tcp " + address + ": " + gai_strerror(rc);
    return -1;
  }
  error.clear();
  // The first address that listens wins; if none does, `error` holds the last failure.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = fail("socket: ", errno);
      continue;
    }
    int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An empty host means every interface, IPv4 and IPv6 alike.
    if (ai->ai_family == AF_INET6 && host.empty()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      error = fail("bind: ", errno);
      ::close(fd);
      continue;
    }
    // A burst of connections waits in the kernel instead of being refused.
    if (::listen(fd, 1024) != 0) {
      error = fail("listen: ", errno);
      ::close(fd);
      continue;
    }
    // With port 0 the kernel chooses, so the real number is known only after binding.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    std::string ip;
    addressOf(ss, ip, port);
    ::freeaddrinfo(found);
    error.clear();
    return fd;
  }
  ::freeaddrinfo(found);
  if (error.empty()) error = "listen tcp " + address + ": no address to listen on";
  return -1;
}

}  // namespace bridge
