#pragma once
// What a GRBL 1.1 controller does with the bytes it is sent, without a link:
// its settings, state, position and 127-byte receive buffer, its realtime
// commands and its answers to lines. A front (TCP or pseudo-terminal) owns
// one, moves bytes in and out and guards it; nothing here blocks or waits.

#include <functional>
#include <map>
#include <optional>
#include <string>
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

  // A byte from the host. A realtime byte acts at once and is true; any
  // other joins the receive buffer. Answers are appended to `out`.
  bool arrive(char c, std::string& out);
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

  int reports_ = 0;
  int holdQueries_ = 0;
  double jx_ = 0, jy_ = 0, jz_ = 0;  // where the jog under way ends, machine position
  bool jogReported_ = false;
};
