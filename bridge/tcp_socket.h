#pragma once
// Listening TCP sockets as the bridge's web and raw ports open them, and the
// small address helpers both need.
#include <sys/socket.h>

#include <string>

namespace bridge {

// Listens on "host:port" (empty host: every interface, IPv4 and IPv6; port
// 0 or empty: any free one). Returns the descriptor and sets `port` to the
// port it got, or returns -1 with the error text in `error`.
int listenTcp(const std::string& address, int& port, std::string& error);

// The numeric address and port of a socket address.
void addressOf(const sockaddr_storage& ss, std::string& ip, int& port);

// The peer of a connected socket as "1.2.3.4:5678" or "[::1]:5678".
std::string peerName(int fd);

// True for accept() failures that concern one connection or a passing
// shortage, after which accepting goes on.
bool transientAcceptError(int err);

}  // namespace bridge
