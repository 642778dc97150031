#pragma once
// Two network namespaces joined by a veth pair, each with a private system
// D-Bus and a real avahi-daemon of its own, so multicast DNS tests never send
// a packet on a real interface. Side A is where the program under test
// browses (its Avahi client reaches A's daemon through A's bus, a socket
// file); side B announces test services with avahi-publish. Made by root
// only; `problem()` says in a sentence why the lab could not be made.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include "progress_wait.h"

class MdnsLab {
 public:
  // A program run inside one side of the lab, its standard error read by
  // the waits below; ended by SIGTERM when let go.
  class Process {
   public:
    Process(const std::vector<std::string>& argv) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return;
      pid_ = ::fork();
      if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test killed by its limit
        ::dup2(fds[1], STDERR_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
      }
      ::close(fds[1]);
      out_ = fds[0];
      orva_test::WatchedPrograms::add(pid_);
    }
    ~Process() { end(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Reads the output until it holds `part`; false when the output ends
    // without it, or once nothing has moved for `limit`: a daemon that
    // starts slowly on a busy machine is waited for (see progress_wait.h).
    bool waitFor(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
      orva_test::Stillness watch(limit);
      while (text_.find(part) == std::string::npos) {
        if (out_ < 0 || !watch.moving(static_cast<std::int64_t>(text_.size()))) return false;
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return text_.find(part) != std::string::npos;
        text_.append(buf, static_cast<size_t>(n));
      }
      return true;
    }
    const std::string& output() const { return text_; }
    void end() {
      if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        orva_test::WatchedPrograms::remove(pid_);
        pid_ = -1;
      }
      if (out_ >= 0) ::close(out_);
      out_ = -1;
    }
    pid_t pid() const { return pid_; }

   private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
  };

  static std::filesystem::path processFolder() { return "/tmp/orva-lab-" + std::to_string(::getpid()); }

  struct Side {
    std::string ns, link, address, bus, hostName;
    std::unique_ptr<Process> dbus, avahi;
  };

  // Its files live in a short folder: a bus socket's path must stay under
  // the 108 bytes a socket name holds. The folder is the same for every lab
  // of one process (one lab at a time), since libdbus reads the system bus
  // address once per process: a later lab's side A answers at the same path.
  MdnsLab() {
    folder_ = processFolder();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    if (!std::filesystem::create_directories(folder_, ec)) folder_.clear();
    if (::geteuid() != 0) {
      problem_ = "The multicast DNS tests need root to make network namespaces; run them as root.";
      return;
    }
    static int count = 0;
    const std::string tag = std::to_string(::getpid() % 100000) + "x" + std::to_string(++count);
    a_.ns = "orva-lab-a-" + tag;
    b_.ns = "orva-lab-b-" + tag;
    a_.link = "oa" + tag;  // not veth*: such names may be managed by the host
    b_.link = "ob" + tag;
    const std::string subnet = "10.213." + std::to_string(count % 250) + ".";
    a_.address = subnet + "1";
    b_.address = subnet + "2";
    a_.hostName = "orva-lab-a-" + tag;
    b_.hostName = "orva-lab-b-" + tag;
    if (folder_.empty()) {
      problem_ = "Couldn't make a temporary folder for the test's network namespaces.";
      return;
    }
    if (!run({"ip", "netns", "add", a_.ns}) || !run({"ip", "netns", "add", b_.ns})) {
      problem_ = "Couldn't make a network namespace with ip netns; the multicast DNS tests need one.";
      return;
    }
    made_ = true;
    if (!run({"ip", "link", "add", a_.link, "netns", a_.ns, "type", "veth", "peer", "name", b_.link, "netns", b_.ns})) {
      problem_ = "Couldn't join the test's network namespaces with a veth pair.";
      return;
    }
    for (Side* s : {&a_, &b_}) {
      if (!run({"ip", "-n", s->ns, "link", "set", "lo", "up"}) ||
          !run({"ip", "-n", s->ns, "addr", "add", s->address + "/24", "dev", s->link}) ||
          !run({"ip", "-n", s->ns, "link", "set", s->link, "up", "multicast", "on"})) {
        problem_ = "Couldn't bring up the test's network namespace " + s->ns + ".";
        return;
      }
      if (auto why = startDaemons(*s)) {
        problem_ = *why;
        return;
      }
    }
  }

  ~MdnsLab() {
    published_.clear();
    for (Side* s : {&a_, &b_}) {
      s->avahi.reset();
      s->dbus.reset();
    }
    if (made_) {
      run({"ip", "netns", "del", a_.ns});
      run({"ip", "netns", "del", b_.ns});
    }
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  const std::optional<std::string>& problem() const { return problem_; }
  // The bus address a program browsing from side A uses as its system bus.
  std::string busA() const { return "unix:path=" + a_.bus; }

  // Makes this process's own first use of the system bus, with side A's
  // address, so that libdbus keeps that address for the process: every lab
  // answers there, and while none runs nothing listens there, which is no
  // bus at all. Without it, whichever test first browses fixes the address,
  // and a lab after a test without one is never heard. Afterwards the
  // environment names `childBus` for the programs the process starts.
  static void keepSystemBusForLabs(const std::string& childBus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (processFolder() / "a" / "system_bus_socket").string()).c_str(),
             1);
    if (AvahiSimplePoll* poll = avahi_simple_poll_new()) {
      int error = 0;
      if (AvahiClient* client =
              avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error))
        avahi_client_free(client);
      avahi_simple_poll_free(poll);
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", childBus.c_str(), 1);
  }
  const std::string& addressB() const { return b_.address; }

  // Announces a service from side B until the returned process is let go;
  // on side B's own host, or on `host` (a name `publishAddress` announced).
  Process* publish(const std::string& name, const std::string& type, int port, const std::string& host = {}) {
    std::vector<std::string> argv = {"avahi-publish", "-s"};
    if (!host.empty()) argv.insert(argv.end(), {"-H", host});
    argv.insert(argv.end(), {name, type, std::to_string(port)});
    return announce(argv, "Established under name");
  }
  // Announces a host name with an IPv4 address from side B.
  Process* publishAddress(const std::string& host, const std::string& address) {
    return announce({"avahi-publish", "-a", "-R", host, address}, "Established under name");
  }
  void withdraw(Process* p) {
    std::erase_if(published_, [p](const auto& q) { return q.get() == p; });
  }

 private:
  Process* announce(std::vector<std::string> tool, const std::string& ready) {
    std::vector<std::string> argv = {"ip",  "netns", "exec",
                                     b_.ns, "env",   "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + b_.bus};
    argv.insert(argv.end(), tool.begin(), tool.end());
    auto p = std::make_unique<Process>(argv);
    if (!p->waitFor(ready)) return nullptr;
    published_.push_back(std::move(p));
    return published_.back().get();
  }

  // Runs a short set-up command to its end; true when it succeeded.
  static bool run(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::optional<std::string> startDaemons(Side& s) {
    const std::filesystem::path dir = folder_ / (&s == &a_ ? "a" : "b");
    std::filesystem::create_directories(dir);
    s.bus = (dir / "system_bus_socket").string();
    std::ofstream(dir / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig><type>system</type><listen>unix:path="
                                    << s.bus
                                    << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                       "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                                       "<allow receive_sender=\"*\"/></policy></busconfig>\n";
    s.dbus = std::make_unique<Process>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile", "--print-address"});
    if (!s.dbus->waitFor("unix:path=")) return "The test's private D-Bus didn't start: " + s.dbus->output();
    std::ofstream(dir / "avahi.conf") << "[server]\nhost-name=" << s.hostName
                                      << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" << s.link
                                      << "\nenable-dbus=yes\nratelimit-interval-usec=0\n"
                                         "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                                         "publish-workstation=no\n[reflector]\n[rlimits]\n";
    // Each daemon gets a run folder of its own in the namespace's own mounts:
    // two daemons would otherwise share one process-id file.
    const std::string script =
        "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && exec env "
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" +
        s.bus + " avahi-daemon --no-drop-root --no-chroot --no-rlimits -f " + (dir / "avahi.conf").string();
    s.avahi = std::make_unique<Process>(std::vector<std::string>{"ip", "netns", "exec", s.ns, "sh", "-c", script});
    if (!s.avahi->waitFor("Server startup complete"))
      return "The test's avahi-daemon didn't start: " + s.avahi->output();
    return std::nullopt;
  }

  std::filesystem::path folder_;
  std::optional<std::string> problem_;
  bool made_ = false;
  Side a_, b_;
  std::vector<std::unique_ptr<Process>> published_;
};
