#pragma once
// The one owner of the laser's serial connection: reads everything the laser
// sends, polls its status, learns its settings, streams jobs with character
// counting and runs console commands.
//
// Lock order: the machine lock (mutex_) first, then the port's write lock
// (inside SerialPort::write). The reply queue's and the sinks' own locks are
// taken last and never held while taking another.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "grbl/character_window.h"
#include "grbl/line_splitter.h"
#include "grbl_text.h"
#include "job.h"
#include "job_text.h"
#include "log.h"
#include "one_shot.h"
#include "reply_queue.h"
#include "serial_port.h"

namespace bridge {

// A raw-port client as the machine sees it: it receives every chunk the laser
// sends. offer() must never wait; it returns false when the client is too far
// behind, and the machine then closes it.
class RawSink {
 public:
  virtual ~RawSink() = default;
  virtual bool offer(const std::string& chunk) = 0;
  virtual void close() = 0;
};

struct MachineInfo {
  double bedWidth = 0, bedHeight = 0, maxPower = 0, maxRate = 0, acceleration = 0;
  std::optional<bool> laserMode, homing;
};

struct Snapshot {
  MachineInfo machine;
  std::map<int, std::string> settings;
  bool connected = false;
  std::string port;
  int baud = 0;
  std::string banner;
  std::optional<Status> status;
  // Seconds since the last status report, and false once that is longer
  // than GRBL ever takes to answer the poll (the controller has hung).
  std::optional<double> statusAge;
  bool answering = true;
  std::string controller;
  std::optional<Job> job;
  int watchers = 0;
};

struct MachineTiming {
  using ms = std::chrono::milliseconds;
  ms statusEvery{250};
  ms settingsFirstWait{300};
  ms settingsRetry{5000};
  ms commandLimit{5000};
  ms homingLimit{60000};
  // The least a stop waits for the head to come to rest before it resets;
  // the wait grows with the time the feed and acceleration need to stop.
  ms stopHoldLimit{1000};
  // No status report for this long: the laser isn't answering.
  ms answerLimit{3000};
  ms writeLimit{2000};
  // GRBL answers the status poll even while it moves: this long without a
  // byte from the laser during a job means the laser is gone.
  ms silenceLimit{10000};
  // The clock the silence is measured with; steady_clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

class Machine {
 public:
  // `log` is called with the machine lock held, from the reader and the
  // streaming path: it must only queue the line, never wait for its reader.
  Machine(ReplyQueue& replies, LogFn log, MachineTiming timing = {}, int bufferSize = 127);
  ~Machine();

  // Runs one attachment: returns when reading the port fails or it is let go.
  void attach(std::shared_ptr<SerialPort> port, const std::string& name, int baud, const std::string& banner);
  // Lets go of the port for new settings; an error text when it is in use.
  std::string disconnect();
  // At the bridge's exit: the attached port's claim given up, so the next
  // program (a restarted bridge) can open it.
  void releaseForExit();
  Snapshot snapshot() const;
  // True when the attached port is `name`, by that name or another path to
  // the same device.
  bool attachedTo(const std::string& name) const;
  std::string busyReason() const;

  // Job control. Errors are the texts the routes answer with.
  std::string startJob(const std::string& name, JobText lines, Job* started);
  void pause();
  std::string resume();
  void stop();
  std::string command(const std::string& line, std::vector<std::string>* replies);

  // Writes one realtime byte ("?", "!", "~", 0x18); it never waits for job
  // lines, which are never more than one buffer's worth ahead of it.
  void realtime(char byte);

  // The raw port's hooks. A client joins as the controller when the laser
  // is free, else as a watcher, which is told so through its sink before any
  // of the laser's bytes; with no laser attached it isn't taken at all.
  enum class RawRole { Refused, Controller, Watcher };
  RawRole joinRaw(std::shared_ptr<RawSink> sink);
  // A controller that gives way while GRBL is idle leaves nothing running;
  // one that goes mid-stream may leave GRBL busy with its lines for a while.
  void leaveRaw(const std::shared_ptr<RawSink>& sink, RawRole role, bool linesMayRun = true);
  // A controller's bytes go to the laser unchanged; of a watcher's only the
  // soft reset, feed hold and status query do.
  // A client gets the laser's status reports only in answer to its own "?".
  void fromRaw(RawRole role, std::string_view bytes);
  void fromRaw(const std::shared_ptr<RawSink>& sink, RawRole role, std::string_view bytes);

  // The refusal startJob() would give now, or empty; lets an upload be
  // refused before its body is read.
  std::string startError() const;

  // True when no laser is attached, nothing is in flight and nobody drives it.
  bool isFree() const;

 private:
  void readLoop(SerialPort& port, std::string& error);
  void handleLineLocked(const std::string& line);
  void pumpLocked();
  // `unparsed` holds the text after "error:" when it wasn't a number.
  void ackLocked(int code, const std::optional<std::string>& unparsed);
  void endJobLocked(JobState state, const std::string& message);
  bool writeLocked(std::string_view bytes);
  // One realtime byte, past any write of lines in progress.
  bool writeNowLocked(char byte);
  void dropQueuedLocked();
  void resetQueueLocked();
  MachineInfo infoLocked() const;
  std::string busyReasonLocked() const;
  bool busyLocked() const;
  bool readSettings();
  void settingsReader(const OneShotPtr& done);
  void poller(const OneShotPtr& done);
  std::chrono::steady_clock::time_point now() const;
  // Ends a job whose laser has fallen silent; false when it hasn't.
  bool endSilentJobLocked();
  // The full stop: hold, wait until a status report shows the head at rest
  // (or the time it could take has passed), soft reset. It goes on from the
  // reader and the poller; haltStep() takes its next step when it is due.
  void beginHaltLocked();
  void haltStepLocked();
  std::chrono::milliseconds holdLimitLocked() const;
  void onStatusLocked();
  // What a decision after a hold, a line's "ok" or a raw program's leave
  // waits past. A report answering a status query written before the
  // trigger tells of the machine before it. Nor can the answer to the first
  // query written after it be trusted: GRBL takes the realtime bytes that
  // reached it since the last pass of its main loop together, the status
  // report before the hold, and starts the cycle of a line it has just
  // answered only in the pass after, so a "?" right behind a "!" or an "ok"
  // can still be answered "Idle" or "Run" from before. Once a report answers
  // a query written after the trigger, GRBL has taken the trigger in an
  // earlier pass than any query written from then on: only their answers
  // are trusted.
  struct Fence {
    uint64_t sentBefore = 0;  // trusted reports answer queries numbered above
    bool taken = false;       // a first report since the trigger has come
  };
  Fence fenceLocked() const { return {queriesSent_, false}; }
  // Moves a fence on when a report answers a query written after its trigger;
  // true when it does.
  bool passLocked(Fence& fence) const;
  bool freshSinceLocked(const Fence& fence) const { return fence.taken && statusQuery_ > fence.sentBefore; }
  // Gives up on answers that will never come: those to the queries a reset
  // threw away, and to any that have waited longer than GRBL ever takes (it
  // answers "?"s that come close together with one report).
  void forgetUnansweredLocked(uint64_t sentBefore);
  // A status query about to go out, counted before it does so that its
  // answer can't come first.
  void noteQueryLocked();
  bool answeringLocked() const;
  // What a raw client is sent of one chunk from the laser.
  struct RawFeed {
    int queries = 0;  // its own "?" not yet answered
    bool atStart = true, inReport = false, keep = false;
  };
  std::string rawShareLocked(RawFeed& feed, std::string_view chunk);

  ReplyQueue& replies_;
  const LogFn log_;
  const MachineTiming timing_;

  mutable std::mutex mutex_;
  std::condition_variable statusCond_;
  std::shared_ptr<SerialPort> port_;
  std::string portName_;
  int baud_ = 0;
  std::string banner_;
  std::optional<Status> status_;
  std::chrono::steady_clock::time_point statusAt_{};
  std::chrono::steady_clock::time_point heardAt_{};  // last byte from the laser
  uint64_t statusSeq_ = 0;                           // counts accepted status reports
  // Status queries written, numbered from 1, and the time each unanswered
  // one went out, oldest first.
  uint64_t queriesSent_ = 0;
  std::deque<std::chrono::steady_clock::time_point> unanswered_;
  uint64_t statusQuery_ = 0;
  uint64_t sentBeforeReset_ = 0;  // queries written before our last soft reset
  uint64_t bannerSeq_ = 0;        // counts banners seen while attached
  Wco wco_{};
  std::string controller_ = "none";
  std::optional<Job> job_;
  JobText lines_;
  JobText::Position nextAt_;  // where line next_ starts
  // Each line sent and not yet answered, by its index in the job (-1 for a
  // console command).
  grbl::CharacterWindow<int64_t> flight_;
  int64_t next_ = 0;
  std::map<std::shared_ptr<RawSink>, RawFeed> sinks_;
  enum class Halt { None, Holding, Resetting };
  Halt halt_ = Halt::None;
  Fence haltSent_;  // the halt's "!"
  std::chrono::steady_clock::time_point haltFrom_{}, haltUntil_{};
  // A pause's "!" and whether a resume waits for its hold to complete.
  Fence holdSent_;
  bool resumeWaiting_ = false;
  // Every line answered; the job ends when GRBL reports Idle in answer to a
  // query sent after that (see Fence).
  bool finishing_ = false;
  Fence finishSent_;
  // A raw-port controller left: GRBL may still run its lines.
  bool rawLeftovers_ = false;
  Fence rawLeftSent_;
  std::map<int, std::string> settings_;
  grbl::LineSplitter splitter_{grbl::LineSplitter::Bytes::all};
};

}  // namespace bridge
