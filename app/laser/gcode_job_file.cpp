/*
 * Makes pending jobs from files, asks the engine for framing lines and moves laser-position jobs
 * to where the head is. Loading and moving share one path: a worker fills an Outcome with a job or
 * a caught exception, and awaitOutcome hands over the one or rethrows the other. File text is
 * decoded first and then checked for real-time bytes, so the check sees what the engine will get.
 * frameLines, unlike those two, calls the engine on the caller's own thread and blocks until it
 * replies.
 */
#include "laser/gcode_job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>
#include <system_error>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "engine.h"
#include "grbl/realtime.h"

namespace {
// What a worker hands back: the job, or what went wrong. Held by pointer so
// that a million lines cross to the UI thread without a copy.
struct Outcome {
  // A worker sets exactly one of the two; the job may be read only when error is null.
  std::optional<PendingJob> job;
  std::exception_ptr error;
};
using OutcomePtr = std::shared_ptr<Outcome>;

std::string readWholeFile(const std::string& path) {
  auto fail = [&](int err) {
    throw std::filesystem::filesystem_error("can't read the G-code file", path,
                                            std::error_code(err, std::generic_category()));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  std::string bytes;
  struct stat st {};
  // The size is only a hint that saves reallocations. The loop below reads until end of file, so a
  // failed fstat or a file that changes size does no harm to the result.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      fail(err);
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Malformed sequences become U+FFFD, so a file in a legacy 8-bit encoding
// still loads.
std::string utf8WithReplacements(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// Refuses a line that holds a byte GRBL would act on ahead of its turn, and
// leaves such bytes out of comments. Most files hold none at all and pass
// through untouched.
std::string guardedText(std::string text) {
  if (!grbl::holdsRealtimeByte(text)) return text;
  std::string out;
  out.reserve(text.size());
  size_t number = 0;
  // Runs up to and including text.size(), so text after the last newline is handled too. For
  // "G0\nM5" the first pass ends at 2 and adds "G0" and a newline; the second starts at 3, ends at
  // 5 and adds "M5" without one; at is then 6 and the loop stops.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    grbl::GuardedLine line = grbl::guardLine(std::string_view(text).substr(at, end - at));
    ++number;
    if (line.held)
      throw std::runtime_error(
          QStringLiteral("That G-code can't be run: line %1 holds a control character GRBL acts on at once (%2).")
              .arg(number)
              .arg(QString::fromStdString(grbl::plainByteName(*line.held)))
              .toStdString());
    out += line.line;
    if (end < text.size()) out.push_back('\n');
    at = end + 1;
  }
  return out;
}

// Checks the error before touching the job, which is empty after a failure. The job is moved out
// of the shared outcome, so an outcome can be used up only once.
QCoro::Task<PendingJob> awaitOutcome(QFuture<OutcomePtr> future) {
  OutcomePtr outcome = co_await future;
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return std::move(*outcome->job);
}

Json pair(double x, double y) { return Json::array({x, y}); }
}  // namespace

// lastIndexOf gives -1 when there is no separator, and adding 1 then keeps the whole text.
// "C:\jobs/a.nc" becomes "jobs/a.nc" and then "a.nc".
QString gcodeJobName(const QString& path) {
  QString name = path.mid(path.lastIndexOf('\\') + 1);
  return name.mid(name.lastIndexOf('/') + 1);
}

QCoro::Task<PendingJob> loadGCodeFile(QString path) {
  auto future = QtConcurrent::run([path]() -> OutcomePtr {
    auto outcome = std::make_shared<Outcome>();
    try {
      const std::string text = guardedText(utf8WithReplacements(readWholeFile(path.toStdString())));
      // This worker's own binding of the engine library.
      outcome->job = PendingJob::fromReply(
          Engine::shared().call("job", Json{{"name", gcodeJobName(path).toStdString()}, {"text", text}}));
    } catch (...) {
      // Carries any exception across to the awaiting coroutine with its type intact, which
      // gcodeFileMessage needs for its casts.
      outcome->error = std::current_exception();
    }
    return outcome;
  });
  co_return co_await awaitOutcome(std::move(future));
}

QString gcodeFileMessage(const std::exception& error) {
  const auto* engine = dynamic_cast<const EngineError*>(&error);
  const std::string text = engine ? engine->message : error.what();
  if (text == "Empty") return QStringLiteral("That file has no G-code in it.");
  static const std::regex tooLong(R"(LineTooLong \{ line_number: (\d+), length: (\d+) \})");
  std::smatch m;
  if (std::regex_search(text, m, tooLong))
    return QStringLiteral("Line %1 is %2 characters long; GRBL accepts at most 79.")
        .arg(QString::fromStdString(m[1].str()), QString::fromStdString(m[2].str()));
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    // The system's own reason alone, without the path and prefix that what() adds.
    const std::string os = fs->code().message();
    return QString::fromStdString(os.empty() ? fs->what() : os);
  }
  return QString::fromStdString(text);
}

// A null pointer, or something thrown that is not a std::exception, gets the general sentence at
// the end.
QString gcodeFileMessage(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return gcodeFileMessage(e);
  } catch (...) {
  }
  return QStringLiteral("Something went wrong while loading the file.");
}

std::optional<std::vector<std::string>> frameLines(const PendingJob& job, std::optional<QSizeF> bedSize, bool outline,
                                                   std::optional<QPointF> laserPosition, double feed, double maxS,
                                                   double power) {
  if (!job.bounds) return std::nullopt;
  // Stays at zero for a job already placed on the bed, so the additions below leave its
  // coordinates as they are.
  QPointF origin(0, 0);
  Json returnTo = nullptr;
  if (job.startsAtLaserPosition) {
    if (!laserPosition) return std::nullopt;
    origin = *laserPosition;
    // The head goes back where it started, ready for the burn.
    returnTo = pair(origin.x(), origin.y());
  }
  Json request = Json::object();
  request["power"] = power;
  request["maxS"] = maxS;
  request["feed"] = feed;
  request["bed"] = bedSize ? Json::array({0, 0, bedSize->width(), bedSize->height()}) : Json(nullptr);
  request["returnTo"] = returnTo;
  // A job without an outline is framed by its box even when the outline was asked for.
  if (outline && job.outline) {
    Json points = Json::array();
    for (const auto& p : *job.outline) points.push_back(pair(p.x() + origin.x(), p.y() + origin.y()));
    request["outline"] = std::move(points);
  } else {
    const auto& b = *job.bounds;
    // Only the first two values move with the origin. Bounds 5, 5, 20, 10 with the laser at 100,
    // 50 are sent as 105, 55, 20, 10.
    request["box"] = Json::array({b[0] + origin.x(), b[1] + origin.y(), b[2], b[3]});
  }
  const Json reply = Engine::shared().call("frame", request);
  const auto lines = reply.find("lines");
  // The reply's shape is checked before use, so a wrong one raises an error instead of giving an
  // empty or partial list.
  if (!reply.is_object() || lines == reply.end() || !lines->is_array())
    throw std::runtime_error("The engine's frame reply has no \"lines\" list.");
  std::vector<std::string> out;
  out.reserve(lines->size());
  for (const auto& l : *lines) {
    if (!l.is_string()) throw std::runtime_error("The engine's frame reply holds a line that is not a text.");
    out.push_back(l.get<std::string>());
  }
  return out;
}

QCoro::Task<std::optional<PendingJob>> readyAt(PendingJob job, std::optional<QPointF> laserPosition) {
  if (!job.startsAtLaserPosition) co_return std::optional<PendingJob>(std::move(job));
  if (!laserPosition) co_return std::nullopt;
  const QPointF at = *laserPosition;
  // The job is moved into the worker, so its lines are not copied and must not be read here
  // afterwards.
  auto future = QtConcurrent::run([job = std::move(job), at]() -> OutcomePtr {
    auto outcome = std::make_shared<Outcome>();
    try {
      // The header goes back in front of the lines, and the engine analyses the whole text afresh
      // with the position to place it at. The result is a new job, not an edit of the old one.
      std::string text = kLaserPositionHeader;
      size_t size = text.size();
      // One extra for the newline put before each line.
      for (const auto& l : job.lines) size += l.size() + 1;
      text.reserve(size);
      for (const auto& l : job.lines) {
        text += '\n';
        text += l;
      }
      outcome->job = PendingJob::fromReply(
          Engine::shared().call("job", Json{{"name", job.name}, {"text", text}, {"placeAt", pair(at.x(), at.y())}}));
    } catch (...) {
      outcome->error = std::current_exception();
    }
    return outcome;
  });
  co_return std::optional<PendingJob>(co_await awaitOutcome(std::move(future)));
}
