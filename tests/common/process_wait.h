#pragma once
// Waiting for a program started with QProcess to end, for as long as it
// writes or anything moves (see progress_wait.h): a configure run or a start
// of the program may take minutes on a busy machine, and only one that has
// gone still has failed.
#include <QProcess>

#include <chrono>
#include <string>

#include "progress_wait.h"

namespace orva_test {

// True once `p` (started) has ended; false when it went still for `still`
// first, after which it is killed. Its output is read as it comes, standard
// error kept in `err`.
inline bool waitToEnd(QProcess& p, std::string& err, std::chrono::milliseconds still = std::chrono::seconds(60)) {
  if (!p.waitForStarted() && p.state() == QProcess::NotRunning) return false;
  const qint64 pid = p.processId();
  WatchedPrograms::add(static_cast<pid_t>(pid));
  Stillness watch(still);
  std::int64_t written = 0;
  bool ended = true;
  while (!p.waitForFinished(100) && p.state() != QProcess::NotRunning) {
    written += p.readAllStandardOutput().size();
    const QByteArray e = p.readAllStandardError();
    err += e.toStdString();
    written += e.size();
    if (!watch.moving(written)) {
      ended = false;
      p.kill();
      p.waitForFinished();
      break;
    }
  }
  WatchedPrograms::remove(static_cast<pid_t>(pid));
  err += p.readAllStandardError().toStdString();
  return ended;
}

}  // namespace orva_test
