#pragma once
// What a GRBL 1.1 controller does with the bytes it is sent, without a link:
// its settings, state, position and 127-byte receive buffer, its realtime
// commands and its answers to lines. A front (TCP or pseudo-terminal) owns
// one, moves bytes in and out and guards it; nothing here blocks or waits.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FakeGrblBrain {
 public:
  static constexpr int rxCapacity = 127;

  // Settings; a front may change them between exchanges.
  std::string banner = "Grbl 1.1h ['$' for help]";
  std::map<int, std::string> settings = {{0, "10"},    {30, "255"},  {110, "6000"},
                                         {120, "500"}, {130, "400"}, {131, "300"}};
  std::string state = "Idle";
  double mx = 0, my = 0, mz = 0;  // machine position
  double wx = 0, wy = 0, wz = 0;  // work offset, sent as WCO
  int wcoEvery = 10;              // WCO in the first report and then every n-th
  int holdSettleQueries = 0;      // status queries answered "Hold:1" before "Hold:0"
  bool homingFails = false;       // "$H" ends in ALARM:9
  // A line that takes the receive buffer's time to run shows "Run" while
  // later lines wait behind it (a front with a timed link sets this).
  bool runsWhileBuffered = false;
  // A jog ("$J=") reports "Jog" once and then rests at its target, this far
  // short of it on X and Y (a machine that lost steps).
  double jogShortfall = 0;
  // Answers a front chooses itself, before GRBL's own: given the line and
  // its number among all lines (1-based) and, for G-code, among G-code
  // lines (0 otherwise); none leaves it to GRBL.
  std::function<std::optional<std::string>(const std::string& line, size_t lineNumber, int gcodeNumber)> answerFor;

  // A machine that moves. G-code lines go through a planner of
  // `plannerBlocks` blocks (a line waits in the receive buffer while it is
  // full, its "ok" with it) and run at their feed as advance() moves the
  // clock on, so motion goes on after the last "ok". A feed hold decelerates
  // at $120 from the speed of the moment ("Hold:1") before the head rests
  // ("Hold:0"); "~" does nothing until then, and a soft reset while the head
  // moves is ALARM:3. The laser follows M3/M4/M5 and S; with $32=1 it is off
  // whenever the head stands still. Off, the older timeless fake answers.
  bool moves = false;
  int plannerBlocks = 15;
  // Moves the machine's clock on; a front calls it as its time passes.
  void advance(double seconds);
  // The power the laser emits now (0 when off), as FS shows it.
  double laserPower() const;
  double speed() const { return speed_ * 60; }  // mm/min now
  size_t planned() const { return planner_.size(); }
  bool moving() const { return state == "Run" || state == "Hold:1" || (state == "Jog" && moves); }
  // Seconds a hold begun now would take to bring the head to rest.
  double holdSeconds() const;
  int resetsInMotion = 0;
  int ignoredResumes = 0;  // "~" that came while the head still slowed down

  // A byte from the host. A realtime byte acts at once and is true; any
  // other joins the receive buffer. Answers are appended to `out`.
  bool arrive(char c, std::string& out);
  // The bytes of one read in the order GRBL acts on them. Its serial
  // interrupt only raises a flag for each realtime byte, and its main loop
  // takes the flags raised since its last pass in a fixed order, the status
  // report's before the feed hold's: a "?" that comes together with a "!"
  // is answered with the state from before the hold, whichever came first.
  // A soft reset ends the pass it comes in. Other bytes keep their order.
  static std::string inOnePass(std::string_view bytes);
  // Runs the receive buffer's first byte; false when it is empty.
  bool executeByte(std::string& out);
  // Runs the receive buffer through its first line feed; false when no whole
  // line is there.
  bool executeLine(std::string& out);

  // As after 0x18: buffers cleared, the welcome line again.
  void softReset(std::string& out);
  // A new connection or a port opened: the buffers start empty.
  void clearBuffers();

  std::string statusReport();
  size_t buffered() const { return rx_.size(); }
  bool busy() const { return !rx_.empty() || !line_.empty(); }

  // What happened.
  std::vector<std::string> lines;  // every complete line run, trimmed, in order
  int gcodeLines = 0;
  int statusQueries = 0;
  int overflows = 0;  // bytes that arrived with the receive buffer full
  int maxRx = 0;
  long long consumedBytes = 0;

 private:
  void runLine(const std::string& line, std::string& out);

  std::string rx_;    // the receive buffer
  std::string line_;  // the line being run
  void jog(const std::string& line);
  // A moving machine's G-code line: false (and nothing run) while the
  // planner has no room for it.
  bool plan(const std::string& line, std::string& out);
  double setting(int n, double fallback) const;
  bool laserMode() const;

  struct Block {
    double from[3], to[3];
    double length = 0, done = 0, speed = 0;  // mm, mm, mm/s
    bool spindleOn = false;
    double s = 0;
  };
  std::deque<Block> planner_;
  double px_ = 0, py_ = 0, pz_ = 0;  // where the last planned block ends
  bool relative_ = false, rapid_ = true;
  double feed_ = 0;  // mm/min, modal
  bool modalSpindle_ = false;
  double modalS_ = 0;
  bool spindleOn_ = false;  // what the laser does now
  double s_ = 0;
  double speed_ = 0;     // mm/s now
  double holdLeft_ = 0;  // seconds of deceleration still to come

  int reports_ = 0;
  int holdQueries_ = 0;
  double jx_ = 0, jy_ = 0, jz_ = 0;  // where the jog under way ends, machine position
  bool jogReported_ = false;
};
