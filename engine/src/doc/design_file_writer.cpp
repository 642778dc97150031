#include "doc/design_file_writer.h"

#include "command_table.h"
#include "doc/design_file.h"
#include "engine_state.h"

namespace orva {

DesignFileWriter::~DesignFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DesignFileWriter::save(const std::filesystem::path& path, Document doc) {
  prepareDesignFile(doc);
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace(path, std::move(doc));  // an older design still waiting is dropped
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void DesignFileWriter::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !waiting_ && !writing_; });
}

std::optional<std::string> DesignFileWriter::takeFailure() {
  std::lock_guard lock(mutex_);
  return std::exchange(failure_, std::nullopt);
}

void DesignFileWriter::reset() {
  wait();
  std::lock_guard lock(mutex_);
  failure_.reset();
}

void DesignFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return waiting_ || stop_; });
    if (!waiting_) return;  // stopping, and everything is written
    auto [path, doc] = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    lock.unlock();
    std::optional<std::string> failed;
    try {
      writeFileAtomically(path, designFileText(doc));
    } catch (const CommandError& e) {
      const std::string reason = e.what();
      // The file writer's own refusals already name the file.
      failed = reason.rfind("Can't save", 0) == 0 ? reason
                                                  : "Can't save the design to " + path.string() + ": " + reason + ".";
    } catch (const std::exception& e) {
      failed = "Can't save the design to " + path.string() + ": " + e.what() + ".";
    }
    doc = Document{};  // let go of the shapes outside the lock
    lock.lock();
    if (failed) failure_ = std::move(failed);
    else failure_.reset();  // the file now holds the newest design
    writing_ = false;
    if (!waiting_) idle_.notify_all();
  }
}

}  // namespace orva
