#pragma once
// The bridge's HTTP server: cpp-httplib's request handling over our own
// listener and accept loop. Every connection is served by a worker of its
// own, so a long poll or a picture stream never starves the job API. Open
// connections are bounded: a keep-alive connection that sends nothing for a
// few seconds is closed, and when the bound is reached the connection that
// has been idle longest (then the one slowest to send its request) makes room.
// Requests that may stay long in their handler (uploads, picture streams)
// get only part of the room, less from any one address and less still for
// streams, so the urgent routes (Stop, pause, resume, status) always find a
// connection and a worker. A transient accept failure (no file descriptors,
// an aborted connection) is retried and only a fatal one ends serving.
// Requests go to one Router.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "worker_pool.h"

namespace bridge {

// The first value of `name` in the request's query, decoded as a form is
// ("a=b" inside a value stays whole); empty when absent.
std::string queryValue(const httplib::Request& req, std::string_view name);

// A request's body, read only when and as far as its handler asks.
class Body {
 public:
  Body(const httplib::Request& req, const httplib::ContentReader* reader);

  // Reads at most `limit` bytes into `out`. `overLimit` tells whether more
  // followed. Returns false when reading failed (the client stopped sending,
  // or went away); the connection is then closed after the reply.
  bool read(size_t limit, std::string& out, bool& overLimit);
  // The same, handing each chunk to `take` as it arrives instead of keeping
  // the body.
  bool stream(size_t limit, const std::function<void(std::string_view)>& take, bool& overLimit);

  // Called after the handler: drains a small unread rest so the connection
  // stays usable, else marks it for closing.
  void finish(httplib::Response& res);

  bool used() const { return used_; }
  // Why the body stopped coming ("nothing arrived for 60 seconds"), empty
  // when it didn't or the client went away.
  const std::string& failure() const { return failure_; }

 private:
  std::string failure_;
  const httplib::ContentReader* reader_;
  bool used_ = false;
  bool complete_ = false;
};

// How a route shares the server's room. Urgent routes answer at once and are
// never turned away for room; streams never end by themselves and have a
// small share of their own.
enum class Lane { Normal, Urgent, Stream };

class Router {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, Body&)>;

  // Method is "GET", "POST", "PUT", "DELETE" or "PATCH"; a GET route answers
  // HEAD as well.
  void add(const std::string& method, const std::string& path, Handler handler, Lane lane = Lane::Normal);
  Lane laneOf(const std::string& method, const std::string& path) const;
  // Every GET (and HEAD) without a route of its own.
  void setFallbackGet(Handler handler) { fallbackGet_ = std::move(handler); }
  // Runs before every POST, PUT, PATCH and DELETE; returning false means it
  // answered the request itself.
  void setUnsafeGuard(std::function<bool(const httplib::Request&, httplib::Response&)> guard) {
    guard_ = std::move(guard);
  }
  // Runs before every GET and HEAD of a path that `guarded` holds; the same.
  void setReadGuard(std::function<bool(const std::string& path)> guarded,
                    std::function<bool(const httplib::Request&, httplib::Response&)> guard) {
    readGuarded_ = std::move(guarded);
    readGuard_ = std::move(guard);
  }

  void dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res, Body& body) const;

 private:
  std::map<std::string, std::map<std::string, Handler>> routes_;  // path → method → handler
  std::map<std::string, std::map<std::string, Lane>> lanes_;
  Handler fallbackGet_;
  std::function<bool(const httplib::Request&, httplib::Response&)> guard_;
  std::function<bool(const std::string&)> readGuarded_;
  std::function<bool(const httplib::Request&, httplib::Response&)> readGuard_;
};

// How fast a request body must come once it has started.
struct BodyPace {
  std::chrono::milliseconds grace{60000};
  size_t minBytesPerSecond = 10000;
  // Tests drive time; steady_clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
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
  // Past `grace`, a body that averages less than the rate ends the request.
  void setBodyPace(BodyPace pace) { pace_ = std::move(pace); }
  // A kept-alive connection with no new request for this long is closed.
  void setIdleLimit(std::chrono::milliseconds idle);
  // At most this many open connections (the default follows the descriptor
  // limit).
  void setConnectionLimit(size_t most) { maxConnections_ = most; }

  // Of the connections, how many may be in handlers of the normal and stream
  // lanes at once, how many of those one address may hold, and how many may
  // be streams. Zeros follow the connection limit.
  struct Shares {
    size_t handlers = 0, perAddress = 0, streams = 0;
  };
  void setShares(Shares shares) { shares_ = shares; }

  // For a reply that never ends (a picture stream), which the request
  // handling underneath can't send: the handler writes the whole reply, head
  // included, through the writer; what would follow it is dropped and the
  // connection closes after the handler. Empty outside a served connection.
  class RawReply {
   public:
    virtual ~RawReply() = default;
    // False once the client has gone.
    virtual bool write(std::string_view bytes) = 0;
    // Waits until `until`; false when the client hung up meanwhile.
    virtual bool waitUntil(std::chrono::steady_clock::time_point until) = 0;
  };
  static RawReply* takeOverReply();

 private:
  enum class Phase { Idle, Reading, Handling, Closing };
  struct Connection {
    Phase phase;
    std::chrono::steady_clock::time_point since;
    std::string peer;
    Lane lane = Lane::Normal;
  };

  void serveConnection(int fd);
  void setPhase(int fd, Phase phase);
  // The connection being served on this thread has read its request's head
  // and goes to its handler: it is no longer one that may be closed to make
  // room. False when the lane's share is used up.
  static bool admitHandling(Lane lane);
  bool admitLocked(Connection& c, Lane lane) const;
  Shares sharesLocked() const;
  // With mutex_ held: closes the longest-idle connection, else the one that
  // has been reading its request longest. False when every connection is busy
  // in a handler.
  bool makeRoomLocked();
  size_t liveLocked() const;

  const Router& router_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::string address_;
  std::chrono::milliseconds headerLimit_{10000};
  std::chrono::milliseconds bodyStall_{60000};
  std::chrono::milliseconds idleLimit_{5000};
  BodyPace pace_;
  size_t maxConnections_;
  Shares shares_;
  std::unique_ptr<WorkerPool> workers_;

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int, Connection> connections_;
  size_t running_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace bridge
