#pragma once
// One of the application's own JSON files ("settings.json", "lasers.json",
// "materials.json"). Writes never leave half a file: the text goes to a
// temporary file in the same folder, which is then renamed over the old one.
// A file found damaged is set aside (renamed with ".damaged") before the
// first new write, so the user's old content is never silently overwritten.
#include <filesystem>
#include <optional>
#include <string>

#include "json.h"

class JsonFile {
 public:
  explicit JsonFile(std::filesystem::path path) : path_(std::move(path)) {}

  // The file's JSON object, or nothing when the file is missing, unreadable,
  // not JSON or not an object. The last two mark the file as damaged.
  std::optional<Json> readObject();

  // Writes `value` with a two-space indent; raises std::runtime_error with a
  // plain sentence when it cannot. A read-only file is left as it is.
  void write(const Json& value);

  bool damaged() const { return damaged_; }
  const std::filesystem::path& path() const { return path_; }

  // Renames a damaged file to "<name>.damaged", or "<name>.damaged-2" and so
  // on when older set-aside copies are there, and returns the new path;
  // raises std::filesystem::filesystem_error when the rename fails.
  static std::filesystem::path setAside(const std::filesystem::path& path);

  // Writes `bytes` to `path` through a temporary file and a rename.
  static void writeAtomically(const std::filesystem::path& path, const std::string& bytes);

 private:
  std::filesystem::path path_;
  bool damaged_ = false;
};
