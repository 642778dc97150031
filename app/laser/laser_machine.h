#pragma once
// The application's own GRBL host for a laser reached directly over TCP. It
// owns the transport, reads what the controller says, streams job lines with
// character counting, polls the status four times a second, keeps a console
// of the last 500 lines and learns the controller's $-settings. One exists,
// made by the laser controller and kept for the application's life.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "grbl/character_counting_queue.h"
#include "job_lines.h"
#include "laser/grbl_line_splitter.h"
#include "laser/grbl_response.h"
#include "laser/tcp_transport.h"

enum class LaserConnectionKind { disconnected, connecting, connected, failed };

struct LaserConnection {
  LaserConnectionKind kind = LaserConnectionKind::disconnected;
  QString message;  // set only for failed: the reason in words

  static LaserConnection failed(const QString& message) { return {LaserConnectionKind::failed, message}; }
  QString toString() const;
  friend bool operator==(const LaserConnection&, const LaserConnection&) = default;
};

enum class JobStateKind { running, paused, pausedOnError, completed, stopped, alarmed, interrupted };

struct JobState {
  JobStateKind kind = JobStateKind::running;
  int line = 0;
  int code = 0;
  QString message;

  static JobState of(JobStateKind kind) { return {kind, 0, 0, {}}; }
  static JobState pausedOnError(int line, int code) { return {JobStateKind::pausedOnError, line, code, {}}; }
  static JobState alarmed(int code) { return {JobStateKind::alarmed, 0, code, {}}; }
  static JobState interrupted(int line, const QString& message) {
    return {JobStateKind::interrupted, line, 0, message};
  }
  // Running, paused and held after an error; the others are final.
  bool isActive() const {
    return kind == JobStateKind::running || kind == JobStateKind::paused || kind == JobStateKind::pausedOnError;
  }
  QString toString() const;
  friend bool operator==(const JobState&, const JobState&) = default;
};

struct JobProgress {
  QString name;
  int total = 0;
  int done = 0;  // lines answered so far
  JobState state;
  QDateTime startedAt;
  std::optional<QDateTime> finishedAt;
};

enum class ConsoleKind { sent, received, info, problem };

struct ConsoleLine {
  qint64 number = 0;  // 1, 2, 3, … in logging order, never reused
  ConsoleKind kind = ConsoleKind::info;
  QString text;
};

class CommandError : public std::runtime_error {
 public:
  enum class Kind { notConnected, jobRunning };
  explicit CommandError(Kind kind)
      : std::runtime_error(kind == Kind::notConnected ? "The laser isn't connected." : "A job is running."),
        kind(kind) {}
  Kind kind;
};

// A console line holding a byte GRBL would act on before reading the line;
// the text is the sentence for the user.
class LineRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The machine's waits, exact by default; tests shorten them.
struct LaserMachineTiming {
  std::chrono::milliseconds pollInterval{250};
  // While a stop waits for the head to come to rest, the status is asked
  // this often. How long it waits follows from the feed and acceleration.
  std::chrono::milliseconds stopCheckInterval{100};
  std::chrono::milliseconds settingsCheckInterval{100};
  int settingsChecks = 30;
  // A streaming job is answered hundreds of times a second; screens hear of
  // mere progress and position at most this often. Anything else (a state,
  // a connection, a console line) is told at once.
  std::chrono::milliseconds progressNoticeEvery{250};
  // After the soft reset that ends a stop, how long the welcome line that
  // says the controller is back may take before lines go out regardless.
  std::chrono::milliseconds welcomeWait{2000};
};

class LaserMachine : public QObject {
  Q_OBJECT
 public:
  using TransportFactory = std::function<std::unique_ptr<TcpTransport>(const QString& host, int port)>;

  static constexpr int consoleLimit = 500;
  static constexpr std::chrono::milliseconds staleAfter{3000};

  explicit LaserMachine(LaserMachineTiming timing = {}, QObject* parent = nullptr);
  ~LaserMachine() override;

  void setTransportFactory(TransportFactory factory) { transportFactory_ = std::move(factory); }

  // Reading; cheap and without side effects.
  bool isConnected() const;
  bool isJobActive() const;
  // Screens say "No response" on it.
  bool isStatusStale(const QDateTime& now) const;
  const std::deque<ConsoleLine>& console() const { return consoleLines_; }
  std::optional<QSizeF> bedSize() const;
  std::optional<double> maxSpindle() const;
  std::optional<double> maxRate() const;
  std::optional<double> acceleration() const;
  std::optional<double> zMaxRate() const;       // $112
  std::optional<double> zAcceleration() const;  // $122
  const LaserMachineTiming& timing() const { return timing_; }
  const LaserConnection& connection() const { return connection_; }
  const std::optional<GrblStatus>& status() const { return status_; }
  const std::optional<Position>& position() const { return position_; }
  const std::optional<QString>& banner() const { return banner_; }
  const std::optional<JobProgress>& progress() const { return progress_; }
  const std::map<int, QString>& grblSettings() const { return grblSettings_; }
  const std::optional<QDateTime>& statusTime() const { return statusTime_; }
  const Position& workOffset() const { return workOffset_; }
  qint64 consoleCount() const { return consoleCount_; }
  // Bytes of lines sent and not yet answered (never above 127 but for one
  // over-long line on its own).
  size_t bytesInFlight() const { return queue_.bytesUnanswered(); }

  // Acting.
  // Hides QObject::connect inside this class; call QObject::connect there.
  void connect(const QString& host, int port);
  void disconnect();
  // One console line; throws CommandError, and LineRefused for a line that
  // holds a realtime byte outside its comments. "?", "!" or "~" on its own
  // is that realtime request, sent as such.
  void send(const QString& line);
  void home() { send(QStringLiteral("$H")); }
  void unlock() { send(QStringLiteral("$X")); }
  void jog(double dx, double dy, double feed);
  void cancelJog();
  // None when the bed size is known afterwards, else a sentence.
  QCoro::Task<std::optional<QString>> readSettings();
  // Throws CommandError.
  // The lines are shared, never copied: the pending job may keep them.
  void startJob(const QString& name, JobLines lines);
  void pause();
  void resume();
  QCoro::Task<> stop();

  // The longest a feed hold may take to bring the head to rest: the time to
  // decelerate from the last reported feed (the fastest rate when none is
  // known) at the slowest X/Y acceleration (GRBL's default when unknown),
  // with room to spare for the round trips.
  std::chrono::milliseconds holdLimit() const;

 signals:
  // Something a screen shows has changed; progress and position coalesced.
  void changed();
  // A status report has been applied (the waits inside stop listen to it).
  void statusApplied();

 private:
  struct Manual {};
  struct JobLine {
    quint64 job;   // which job the line belongs to
    size_t index;  // 0-based position in that job
  };
  using Tag = std::variant<Manual, JobLine>;
  struct TransportDeleter {
    void operator()(TcpTransport* t) const;
  };

  // What a screen must be told of at once when it changes.
  struct Look {
    LaserConnection connection;
    std::optional<JobState> job;
    qint64 consoleCount = 0;
    quint64 jobSerial = 0;
    size_t settings = 0;
    bool banner = false;
    friend bool operator==(const Look&, const Look&) = default;
  };
  Look look() const;
  void notify();
  void notifyProgress();

  void log(ConsoleKind kind, const QString& text);
  void handle(const TransportEvent& event);
  void handleLine(const std::string& line);
  void apply(const GrblStatus& status);
  void acknowledge(std::optional<int> code);
  void pump();
  void startPolling();
  void connectionLost(const std::optional<QString>& reason);
  void realTime(char byte);
  void finishJob(JobState state);
  void checkSendable() const;
  void feedJobLines();
  void dropQueued();
  void askIdentity();
  void endResetWait();
  std::optional<double> setting(int number) const;
  // Feed hold, a wait until a status report asked for after it shows the
  // head at rest (or the hold limit passes), then a soft reset: the beam is
  // off and the position kept. Shared by Stop and a rejected job line.
  QCoro::Task<> holdAndReset();
  // A report numbered above this answers a status query sent after now.
  quint64 freshReports() const { return statusSerial_ + queriesUnanswered_; }
  // What a decision after a hold or the job's last answer waits past. Not
  // even the answer to the first query sent after the trigger can be
  // trusted: GRBL takes the realtime bytes that reached it since the last
  // pass of its main loop together, the status report before the hold, and
  // starts the cycle of a line it has just answered only in the pass after,
  // so a "?" right behind a "!" or an "ok" can still be answered "Idle" or
  // "Run" from before. Once a report answers a query sent after the trigger,
  // GRBL took the trigger in an earlier pass than any query sent from then
  // on: only their answers are trusted.
  struct Fence {
    quint64 after = 0;   // trusted reports are numbered above this
    bool taken = false;  // a first report since the trigger has come
  };
  Fence fence() const { return {freshReports(), false}; }
  // Moves a fence on once a report answers a query sent after its trigger;
  // true when it does.
  bool pass(Fence& fence) const;
  bool trusted(const Fence& fence) const { return fence.taken && statusSerial_ > fence.after; }
  void completeWhenIdle();
  void resumeWhenHeld();

  LaserMachineTiming timing_;
  TransportFactory transportFactory_;
  grbl::CharacterCountingQueue<Tag> queue_;
  LaserConnection connection_;
  std::optional<GrblStatus> status_;
  std::optional<Position> position_;
  std::optional<QString> banner_;
  std::optional<JobProgress> progress_;
  std::deque<ConsoleLine> consoleLines_;
  std::optional<QDateTime> statusTime_;
  std::map<int, QString> grblSettings_;
  std::unique_ptr<TcpTransport, TransportDeleter> transport_;
  GrblLineSplitter splitter_;
  Position workOffset_;
  QTimer pollTimer_;
  QTimer noticeTimer_;         // a coalesced progress notice still to come
  QTimer welcomeTimer_;        // the wait for the welcome after our own reset
  QElapsedTimer sinceNotice_;  // since changed() was last emitted
  qint64 consoleCount_ = 0;
  quint64 jobSerial_ = 0;     // the current job's number; lines of older jobs are told apart
  quint64 statusSerial_ = 0;  // status reports applied so far
  // Status queries sent and not yet answered: the next reports answer them,
  // and may describe the machine as it was before whatever was just sent.
  quint64 queriesUnanswered_ = 0;
  // Every line of the running job answered: the job is complete once a
  // report newer than the last answer shows the machine at rest, since GRBL
  // still runs what it has planned.
  std::optional<Fence> completeAfter_;
  // A resume asked for while the hold was still decelerating: GRBL ignores a
  // cycle start then, so it goes once a fresh report shows the hold complete.
  std::optional<Fence> resumeAfter_;
  Fence holdFresh_;       // the last pause's hold
  bool halting_ = false;  // a hold-and-reset is under way
  // "$I" waits until the controller first speaks: a controller that resets
  // when the link opens throws away what came before its welcome line, and
  // one that does not would answer a line whose count the welcome cleared,
  // so that its "ok" would be taken for the answer to a later line.
  bool identityAsked_ = false;
  // Between our soft reset and the controller's welcome line no line goes
  // out, and answers still arriving belong to lines the reset threw away.
  bool awaitingWelcome_ = false;
  // The current job's lines not yet handed to the queue: they go in a few at
  // a time as room frees, so starting a long job costs the UI thread nothing.
  JobLines jobLines_;
  size_t nextJobLine_ = 0;
};
