#pragma once
// Saves the design file on a worker thread of its own, so that an edit of a
// large design answers without waiting for the file: writing and syncing
// several megabytes took longer than the edit itself.
//
// Saves are written in the order they are handed over, each through a
// temporary file that is synced and then renamed, so the file on disk is
// always one whole design. A design still waiting when a newer one comes is
// never written: the newest design is always the one that reaches the disk.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "document.h"

namespace orva {

class DesignFileWriter {
 public:
  DesignFileWriter() = default;
  // Writes what is still waiting, then stops the worker.
  ~DesignFileWriter();
  DesignFileWriter(const DesignFileWriter&) = delete;
  DesignFileWriter& operator=(const DesignFileWriter&) = delete;

  // Hands `doc` over to be written to `path`. Call with the engine's lock
  // held (the lines texts are prepared here; see prepareDesignFile).
  void save(const std::filesystem::path& path, Document doc);
  // Returns once everything handed over is written or has failed.
  void wait();
  // The sentence of the last failed write, when no later write succeeded
  // and it was not taken yet; taking it clears it.
  std::optional<std::string> takeFailure();
  // For tests: waits, then forgets any failure.
  void reset();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<std::pair<std::filesystem::path, Document>> waiting_;
  bool writing_ = false, stop_ = false;
  std::optional<std::string> failure_;
  std::thread worker_;  // started by the first save
};

}  // namespace orva
