// The bridge's serial layer on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "serial_port.h"

using namespace bridge;

TEST(SerialPort, OpensWhenEveryOtherDescriptorIsTaken) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  SerialPort::keepDescriptorsInReserve();

  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> hogs;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
  std::string error;
  auto port = SerialPort::open(slave, 115200, error);
  bool opened = port != nullptr;
  port.reset();
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
  // The port closed and was unplugged; the next one still opens.
  auto again = SerialPort::open(slave, 115200, error);
  bool reopened = again != nullptr;
  again.reset();
  for (int fd : hogs) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ::close(master);
  EXPECT_TRUE(opened) << error;
  EXPECT_TRUE(reopened) << error;
}

namespace {

// A pseudo-terminal whose one side stays open, as a network serial server
// keeps it; its other side is named `path`.
struct ServedTerminal {
  ServedTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
  }
  ~ServedTerminal() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

// Another program that opens the terminal, claims it for itself and stays
// until killed, as a bridge killed outright leaves it.
pid_t claimInAnotherProgram(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    char ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = '0';
  if (::read(ready[0], &ok, 1) != 1 || ok != '1') {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ::close(ready[0]);
  return pid;
}

}  // namespace

TEST(SerialPort, AClaimLeftByAKilledProgramIsLiftedAndALiveOneKept) {
  ServedTerminal served;
  ASSERT_FALSE(served.path.empty());
  pid_t holder = claimInAnotherProgram(served.path);
  ASSERT_GT(holder, 0);
  std::string error;
  EXPECT_EQ(SerialPort::open(served.path, 115200, error), nullptr);
  EXPECT_EQ(error, "open " + served.path + ": another program is using it");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The claim outlives its program while the server holds the other side.
  auto port = SerialPort::open(served.path, 115200, error);
  ASSERT_NE(port, nullptr) << error;
  EXPECT_TRUE(port->write("$I\n"));
  char buf[8] = {};
  EXPECT_EQ(::read(served.master, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "$I\n");
}
