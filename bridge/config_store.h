#pragma once
// The settings held in memory and their file. Every change goes through
// update(), which saves first and changes the settings in memory only when
// the file was written, so what the bridge runs with is always what it would
// start with next time.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"

namespace bridge {

// A settings file is at most this large.
constexpr size_t kMaxSettingsBytes = 1 << 20;

enum class ReadResult { Missing, Read, Failed };
// Reads a settings file: only a regular file of at most 1 MB.
ReadResult readSettingsFile(const std::string& path, std::string& text, std::string& error);

class ConfigStore {
 public:
  using Listener = std::function<void(const Config& before, const Config& after)>;
  using Change = std::function<void(Config&)>;

  // Reads the file at `path`, or creates it with the defaults when missing.
  // On failure returns no store and sets `error`.
  static std::unique_ptr<ConfigStore> load(const std::string& path, std::string& error);

  // A store that starts from `config` without reading anything (for tests and
  // the picture mode's read-only use).
  ConfigStore(std::string path, Config config);

  Config get() const;
  const std::string& path() const { return path_; }

  // Applies `change` to a copy, saves it and, only when the save succeeded,
  // makes it current and tells the listeners (outside any lock). Updates are
  // serialised, so overlapping ones never lose each other. Returns the save's
  // error, empty on success.
  std::string update(const Change& change);

  void onChange(Listener listener);

 private:
  std::string save(const Config& config) const;
  // Where saving writes: the file itself, or the end of its chain of links.
  std::filesystem::path target() const;
  // A save cut short (the program was killed) leaves its temporary file.
  void removeLeftOverTemporaries() const;

  const std::string path_;
  // Lock order: updateMutex_ before mutex_.
  std::mutex updateMutex_;
  mutable std::mutex mutex_;
  Config config_;
  std::vector<Listener> listeners_;
};

}  // namespace bridge
