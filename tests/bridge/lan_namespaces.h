#pragma once
// Two computers on a private LAN, for multicast DNS tests: two network
// namespaces joined by a veth pair, each with its own system D-Bus and, when
// asked, its own avahi-daemon. Nothing reaches the real network. Needs the
// superuser; `error()` says why when the LAN couldn't be made.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge_process.h"

class LanNamespaces {
 public:
  struct Side {
    std::string ns;         // network namespace name
    std::string interface;  // its end of the veth pair
    std::string address;    // its IPv4 address
    std::string bus;        // DBUS_SYSTEM_BUS_ADDRESS of its private bus
    std::unique_ptr<ChildProgram> dbus;
    std::unique_ptr<ChildProgram> avahi;
  };

  explicit LanNamespaces(const std::filesystem::path& folder) : dir_(folder) {
    if (::geteuid() != 0) {
      error_ = "this test makes network namespaces and must run as root (it is running as uid " +
               std::to_string(::geteuid()) + ")";
      return;
    }
    std::filesystem::create_directories(dir_);
    // Unique per test process: other test runs may make their own at the same time.
    const std::string tag = std::to_string(::getpid() % 100000);
    sides_[0].ns = "orva-lan-" + tag + "-a";
    sides_[1].ns = "orva-lan-" + tag + "-b";
    // Interface names hold at most 15 bytes and must not look like a
    // container's ("veth…"), which the bridge leaves out.
    sides_[0].interface = "orvla" + tag;
    sides_[1].interface = "orvlb" + tag;
    sides_[0].address = "10.77.0.1";
    sides_[1].address = "10.77.0.2";
    for (auto& s : sides_)
      if (!run({"ip", "netns", "add", s.ns})) return;
    made_ = true;
    if (!run({"ip", "link", "add", sides_[0].interface, "netns", sides_[0].ns, "type", "veth", "peer", "name",
              sides_[1].interface, "netns", sides_[1].ns}))
      return;
    for (auto& s : sides_) {
      if (!run({"ip", "-n", s.ns, "addr", "add", s.address + "/24", "dev", s.interface}) ||
          !run({"ip", "-n", s.ns, "link", "set", s.interface, "multicast", "on", "up"}) ||
          !run({"ip", "-n", s.ns, "link", "set", "lo", "up"}))
        return;
    }
    for (int i = 0; i < 2; ++i)
      if (!startBus(sides_[i], i)) return;
  }

  ~LanNamespaces() {
    for (auto& s : sides_) {
      s.avahi.reset();
      s.dbus.reset();
    }
    if (made_)
      for (auto& s : sides_) run({"ip", "netns", "del", s.ns});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& error() const { return error_; }
  Side& side(int i) { return sides_[i]; }

  // The command line that runs a program inside side `i`'s namespace.
  std::vector<std::string> inside(int i) const { return {"ip", "netns", "exec", sides_[i].ns}; }
  // The environment that points a program at side `i`'s bus.
  std::vector<std::string> busEnv(int i) const { return {"DBUS_SYSTEM_BUS_ADDRESS=" + sides_[i].bus}; }

  // Starts avahi-daemon on side `i` and waits until it serves; false (with
  // error()) when it didn't.
  bool startAvahi(int i) {
    Side& s = sides_[i];
    auto conf = dir_ / ("avahi-" + std::to_string(i) + ".conf");
    std::ofstream(conf) << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" << s.interface
                        << "\nenable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                           "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                           "publish-workstation=no\n";
    // Its pid file and socket live under /run: a private /run keeps two
    // daemons (and any on this computer) apart.
    std::vector<std::string> argv = inside(i);
    argv.insert(argv.end(), {"unshare", "--mount", "sh", "-c",
                             "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot "
                             "--no-rlimits --no-proc-title -f " +
                                 conf.string()});
    s.avahi = std::make_unique<ChildProgram>(argv, busEnv(i));
    if (!s.avahi->waitLog("Server startup complete")) {
      error_ = "avahi-daemon didn't start in " + s.ns + ": " + joined(s.avahi->lines());
      return false;
    }
    return true;
  }

  // Gives side `i`'s end of the pair exactly these addresses ("10.77.0.1/24"
  // and the like); none leaves it up without any. False (with error()) when
  // ip refused.
  bool setAddresses(int i, const std::vector<std::string>& addresses) {
    const Side& s = sides_[i];
    if (!run({"ip", "-n", s.ns, "addr", "flush", "dev", s.interface})) return false;
    for (const auto& a : addresses)
      if (!run({"ip", "-n", s.ns, "addr", "add", a, "dev", s.interface})) return false;
    return true;
  }

  // Runs `fn` on a thread inside side `i`'s namespace (its sockets stay there).
  void within(int i, const std::function<void()>& fn) {
    std::thread([&] {
      int fd = ::open(("/run/netns/" + sides_[i].ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0) fn();
      if (fd >= 0) ::close(fd);
    }).join();
  }

 private:
  static std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " / ") + l;
    return out;
  }

  bool run(const std::vector<std::string>& argv) {
    ChildProgram p(argv);
    auto status = p.waitExit(std::chrono::seconds(30));
    if (status == 0) return true;
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    if (error_.empty()) error_ = "\"" + command + "\" failed: " + joined(p.lines());
    return false;
  }

  bool startBus(Side& s, int i) {
    auto socket = dir_ / ("bus-" + std::to_string(i));
    auto conf = dir_ / ("bus-" + std::to_string(i) + ".conf");
    std::ofstream(conf) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" << socket.string()
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    s.dbus = std::make_unique<ChildProgram>(std::vector<std::string>{
        "dbus-daemon", "--nofork", "--nopidfile", "--print-address", "--config-file=" + conf.string()});
    // It prints its address once it listens.
    if (!s.dbus->waitLog("unix:path=")) {
      error_ = "dbus-daemon didn't start: " + joined(s.dbus->lines());
      return false;
    }
    s.bus = "unix:path=" + socket.string();
    return true;
  }

  std::filesystem::path dir_;
  Side sides_[2];
  bool made_ = false;
  std::string error_;
};
