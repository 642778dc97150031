/*
 * Starts a program with its output and error streams on two pipes and reads both on one thread,
 * which sends out the lines, collects the exit status and queues the exit code to the object's own
 * thread. That thread sleeps in poll() on four descriptors: the pipes, the process and an eventfd
 * the destructor writes to. exitCode_ is set only in finish(), so terminate(), kill() and
 * waitForExit() see the end once that queued call has run.
 */
#include "laser/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The -1 makes a second call do nothing.
  fd = -1;
}

// Splits what arrives into lines; a line end is "\n", a "\r" before it goes.
class LineSplitter {
 public:
  template <class Emit>
  void feed(const char* data, size_t n, Emit out) {
    partial_.append(data, n);
    size_t nl;
    // A read may end anywhere: "ab\r\ncd" gives the line "ab" and keeps "cd" until its line end
    // comes. An empty line is passed on too.
    while ((nl = partial_.find('\n')) != std::string::npos) {
      std::string l = partial_.substr(0, nl);
      partial_.erase(0, nl + 1);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out(l);
    }
  }
  template <class Emit>
  void flush(Emit out) {
    // Gives out a last line that had no line end. With nothing left it emits nothing, so flushing
    // twice does no harm.
    if (!partial_.empty()) out(partial_);
    partial_.clear();
  }

 private:
  std::string partial_;
};
}  // namespace

ChildProcess::ChildProcess(QObject* parent) : QObject(parent) {}

ChildProcess::~ChildProcess() {
  if (wake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
  }
  // The join comes before closing wake_, because the reader still polls that descriptor until it
  // returns.
  if (reader_.joinable()) reader_.join();
  closeFd(wake_);
}

void ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workingFolder) {
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes for
  // its output and error streams do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 puts the program in a new process group of its own, so Ctrl+C in a terminal that
  // started this application does not reach it.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal mask and ignored signals both survive exec; the empty mask and the defaults
  // below keep the program from inheriting them.
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argStore{program.string()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argStore, so it must be complete before this loop and outlive the spawn
  // call.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  // The pipes' write ends are closed next: a copy held open here would keep the reader from ever
  // seeing the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    // posix_spawn returns the error number itself, so rc is used and not errno.
    throw std::runtime_error(std::strerror(rc));
  }
  pid_ = pid;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  // The reader takes over both read ends and the process descriptor and closes them when it
  // finishes; wake_ stays with this object.
  reader_ = std::thread([this, o = out[0], e = err[0], pidfd, w = wake_] { read(o, e, pidfd, w); });
}

void ChildProcess::read(int out, int err, int pidfd, int wake) {
  LineSplitter splitOut, splitErr;
  QPointer<ChildProcess> self(this);
  // Emitted on the reader thread; a receiver living in another thread gets it queued under the
  // default connection type.
  auto emitLine = [this](const std::string& l) { emit line(QString::fromUtf8(l.data(), qsizetype(l.size()))); };
  bool outOpen = true, errOpen = true, ended = false;
  char buf[8192];
  // With block set, one read is made after poll() reported the pipe, so it does not wait. Without
  // it the pipe is emptied until a read would block, since a grandchild may hold the write end
  // open and no end would come.
  auto drain = [&](int fd, LineSplitter& split, bool& open, bool block) {
    if (!block) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        split.feed(buf, size_t(n), emitLine);
        if (block) return;
        continue;
      }
      if (n == 0) {
        split.flush(emitLine);
        open = false;
      }
      return;
    }
  };
  while (!ended) {
    // poll() skips negative descriptors; a closed pipe left in the list would report its hang-up
    // at once on every turn.
    pollfd fds[4] = {
        {outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}, {pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
    // Without a process descriptor the end shows as both pipes closing.
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[3].revents) break;  // the owner goes; the program stays
    if (fds[0].revents) drain(out, splitOut, outOpen, true);
    if (fds[1].revents) drain(err, splitErr, errOpen, true);
    const bool gone = pidfd >= 0 ? fds[2].revents != 0 : (!outOpen && !errOpen);
    if (gone) {
      // What the program wrote before it ended still counts.
      if (outOpen) drain(out, splitOut, outOpen, false);
      if (errOpen) drain(err, splitErr, errOpen, false);
      splitOut.flush(emitLine);
      splitErr.flush(emitLine);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      // An exit with 3 gives 3; a program ended by SIGKILL, signal 9, gives 137, as shells report
      // it.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Queued after the lines already emitted, so a receiver in this object's thread gets those
      // before exited.
      QMetaObject::invokeMethod(
          this, [this, code] { finish(code); }, Qt::QueuedConnection);
      ended = true;
    }
  }
  ::close(out);
  ::close(err);
  if (pidfd >= 0) ::close(pidfd);
}

void ChildProcess::finish(int code) {
  exitCode_ = code;
  emit exited(code);
}

void ChildProcess::terminate() {
  // A pid of 0 or -1 would signal a whole group or more, and after the exit the number may belong
  // to another process.
  if (pid_ > 0 && !exitCode_) ::kill(pid_, SIGTERM);
}

void ChildProcess::kill() {
  if (pid_ > 0 && !exitCode_) ::kill(pid_, SIGKILL);
}

QCoro::Task<bool> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (exitCode_) co_return true;
  QPointer<ChildProcess> self(this);
  co_await qCoro(this, &ChildProcess::exited, limit);
  // False when the limit passed first, or when this object was destroyed during the wait; self is
  // tested before any member is touched.
  co_return self && self->exitCode_.has_value();
}
