#pragma once
// A bounded set of worker threads for the HTTP server. A thread that finished
// its task waits a while for the next one, because clients that open a
// connection per request (most pollers) would otherwise pay for a new thread
// on every request. Past the bound, or when the system can't start another
// thread, a task is refused instead of taking the program down.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace bridge {

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads) : maxThreads_(maxThreads) {}
  ~WorkerPool() { shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on an idle worker or a new one, or, with every worker busy,
  // on the first that finishes. False when none of that can be had; the
  // task is then dropped unrun.
  bool run(std::function<void()> task);

  // Idle workers end; busy ones end after their task.
  void shutdown();

  size_t threads() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    size_t idle = 0;
    size_t threads = 0;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& state, std::function<void()> task);

  const size_t maxThreads_;
  // Shared with the threads, which may outlive the pool by a moment.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace bridge
