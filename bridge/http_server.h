#pragma once
// The bridge's HTTP server: cpp-httplib's request handling over our own
// listener and accept loop. Every connection gets a thread of its own, so a
// long poll or a picture stream never starves the job API; a transient
// accept failure (no file descriptors, an aborted connection) is retried and
// only a fatal one ends serving. Requests go to one Router.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

namespace bridge {

// A request's body, read only when and as far as its handler asks.
class Body {
 public:
  Body(const httplib::Request& req, const httplib::ContentReader* reader);

  // Reads at most `limit` bytes into `out`. `overLimit` tells whether more
  // followed. Returns false when reading failed (the client stopped sending,
  // or went away); the connection is then closed after the reply.
  bool read(size_t limit, std::string& out, bool& overLimit);

  // Called after the handler: drains a small unread rest so the connection
  // stays usable, else marks it for closing.
  void finish(httplib::Response& res);

  bool used() const { return used_; }

 private:
  const httplib::ContentReader* reader_;
  bool used_ = false;
  bool complete_ = false;
};

class Router {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, Body&)>;

  // Method is "GET", "POST", "PUT", "DELETE" or "PATCH"; a GET route answers
  // HEAD as well.
  void add(const std::string& method, const std::string& path, Handler handler);
  // Every GET (and HEAD) without a route of its own.
  void setFallbackGet(Handler handler) { fallbackGet_ = std::move(handler); }
  // Runs before every POST, PUT, PATCH and DELETE; returning false means it
  // answered the request itself.
  void setUnsafeGuard(std::function<bool(const httplib::Request&, httplib::Response&)> guard) {
    guard_ = std::move(guard);
  }

  void dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res,
                Body& body) const;

 private:
  std::map<std::string, std::map<std::string, Handler>> routes_;  // path → method → handler
  Handler fallbackGet_;
  std::function<bool(const httplib::Request&, httplib::Response&)> guard_;
};

class HttpServer : private httplib::Server {
 public:
  explicit HttpServer(const Router& router);
  ~HttpServer() override;

  // Listens on "host:port" (empty host: every interface). Returns the error
  // text, empty on success.
  std::string listen(const std::string& address);
  int port() const { return port_; }

  // Accepts connections until stop() (returns empty) or a fatal accept
  // error (returns its text). Waits for open connections before returning.
  std::string serve();
  void stop();

  // Header lines must arrive within this time; a body that stops arriving
  // for `bodyStall` ends the request.
  void setTimeouts(std::chrono::milliseconds header, std::chrono::milliseconds bodyStall) {
    headerLimit_ = header;
    bodyStall_ = bodyStall;
  }

 private:
  void serveConnection(int fd);

  const Router& router_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::string address_;
  std::chrono::milliseconds headerLimit_{10000};
  std::chrono::milliseconds bodyStall_{60000};
  std::unique_ptr<httplib::TaskQueue> tasks_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<int> connections_;
  size_t running_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace bridge
