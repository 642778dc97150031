#pragma once
// The user's small settings, kept in "settings.json" of the data folder. A
// plain key-value store: it tells nobody about changes; whoever changes a
// value that screens show notifies through its own model.
#include <filesystem>
#include <optional>
#include <string>

#include "json.h"
#include "json_file.h"

class Prefs {
 public:
  // Reads the file at once; a missing or damaged file gives no values.
  explicit Prefs(std::filesystem::path file);

  // The stored value, or null when the key is absent.
  Json get(const std::string& key) const;
  // Typed reads: nothing when the key is absent or holds another JSON type,
  // so every reader's own default applies.
  std::optional<double> number(const std::string& key) const;
  std::optional<std::string> text(const std::string& key) const;
  std::optional<bool> flag(const std::string& key) const;

  // Stores the value (null removes the key; a new key goes after the others)
  // and rewrites the file. A failed write is ignored: memory keeps the value.
  void set(const std::string& key, const Json& value);

  const std::filesystem::path& file() const { return file_.path(); }
  const Json& values() const { return values_; }

 private:
  JsonFile file_;
  Json values_ = Json::object();
};
