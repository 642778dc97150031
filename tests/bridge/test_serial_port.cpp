// The bridge's serial layer on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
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
