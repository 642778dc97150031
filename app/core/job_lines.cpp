/*
 * Keeps a list of lines behind a shared pointer and copies it only when a shared list is about to
 * change. The constructors and own() make their lists through hold(), which attaches release() as
 * the deleter. When the last holder lets go, release() chooses the thread that does the freeing.
 */
#include "job_lines.h"

#include <algorithm>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace {
// Freeing a million short strings takes the allocator tens of milliseconds:
// on the UI thread that is a visible stall, so a long job goes to a worker.
void release(std::vector<std::string>* lines) {
  if (lines->size() >= JobLines::freeAsideFrom) {
    const QCoreApplication* app = QCoreApplication::instance();
    // Any other thread, or an application that is closing down, frees the list on the spot.
    if (app && QThread::currentThread() == app->thread() && !QCoreApplication::closingDown()) {
      if (QThreadPool* pool = QThreadPool::globalInstance()) {
        pool->start([lines] { delete lines; });
        return;
      }
    }
  }
  delete lines;
}

std::shared_ptr<std::vector<std::string>> hold(std::vector<std::string> lines) {
  return std::shared_ptr<std::vector<std::string>>(new std::vector<std::string>(std::move(lines)), release);
}
}  // namespace

JobLines::JobLines(std::vector<std::string> lines) : lines_(hold(std::move(lines))) {}

JobLines::JobLines(std::initializer_list<std::string> lines) : lines_(hold(std::vector<std::string>(lines))) {}

// Changes must go through here: an empty holder gets a new list, and a shared one is copied first,
// so the other holders keep their lines as they were.
std::vector<std::string>& JobLines::own() {
  if (!lines_) lines_ = hold({});
  else if (lines_.use_count() > 1) lines_ = hold(*lines_);
  return *lines_;
}

void JobLines::push_back(std::string line) { own().push_back(std::move(line)); }

void JobLines::reserve(std::size_t n) { own().reserve(n); }

std::vector<std::string> JobLines::toVector() const { return lines_ ? *lines_ : std::vector<std::string>(); }

bool operator==(const JobLines& a, const JobLines& b) {
  // Holders of the same list are equal without a line being compared.
  return a.sharesWith(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const JobLines& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
