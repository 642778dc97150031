#pragma once
// A program run as our child whose output is read on a worker thread, line
// by line, so a child that writes a lot never waits for the UI thread (a
// bridge whose pipe fills stops answering, laser included). Lines and the
// end arrive as queued signals on the owner's thread. Destroying this object
// stops the reading but leaves the program running: only terminate() and
// kill() end it.
#include <QCoro/QCoroTask>
#include <QObject>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChildProcess : public QObject {
  Q_OBJECT

 public:
  explicit ChildProcess(QObject* parent = nullptr);
  ~ChildProcess() override;

  // Starts the program in its own process group (a Ctrl+C in the terminal
  // reaches only us; we decide how the child ends). Raises std::runtime_error.
  void start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& workingFolder);
  pid_t pid() const { return pid_; }
  std::optional<int> exitCode() const { return exitCode_; }

  void terminate();
  void kill();
  // True when the program ended within the limit.
  QCoro::Task<bool> waitForExit(std::chrono::milliseconds limit);

 signals:
  void line(const QString& text);
  // The exit status, or 128 + the signal that ended it.
  void exited(int code);

 private:
  void read(int out, int err, int pidfd, int wake);
  void finish(int code);

  pid_t pid_ = -1;
  int wake_ = -1;
  std::thread reader_;
  std::optional<int> exitCode_;
};
