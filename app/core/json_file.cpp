/*
 * Reads and saves a JSON object, remembering in between whether the content found was unusable.
 * readObject() sets damaged_, and the next write() acts on it by moving the old file away before
 * saving. The saving itself is writeAtomically(): it fills a temporary file, flushes it and
 * renames it over the target. A system call that fails there ends in fail(), which throws.
 */
#include "json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const fs::path& path, const std::string& why) {
  throw std::runtime_error("Orva couldn't save " + path.filename().string() + ": " + why + ".");
}

// "settings.json.damaged", or "settings.json.damaged-2" and so on when an
// older damaged copy is already there: every set-aside copy is kept.
fs::path freeDamagedName(const fs::path& path) {
  fs::path candidate = path;
  candidate += ".damaged";
  std::error_code ec;
  for (int n = 2; fs::exists(candidate, ec); ++n) {
    candidate = path;
    candidate += ".damaged-" + std::to_string(n);
  }
  return candidate;
}
}  // namespace

std::optional<Json> JsonFile::readObject() {
  damaged_ = false;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // The false turns parse exceptions off: bad text comes back as a discarded value.
  Json value = Json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    damaged_ = true;
    return std::nullopt;
  }
  return value;
}

void JsonFile::write(const Json& value) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw and
  // lose the save.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (damaged_) {
    std::error_code ec;
    if (fs::exists(path_, ec)) {
      try {
        setAside(path_);
      } catch (const fs::filesystem_error& e) {
        fail(path_, "the damaged old file couldn't be set aside (" + e.code().message() + ")");
      }
    }
    // Cleared only once the old file is out of the way: after a failed rename the flag stays set,
    // and the next write tries again.
    damaged_ = false;
  }
  writeAtomically(path_, text);
}

fs::path JsonFile::setAside(const fs::path& path) {
  const fs::path aside = freeDamagedName(path);
  fs::rename(path, aside);
  return aside;
}

void JsonFile::writeAtomically(const fs::path& path, const std::string& bytes) {
  // A file the user made read-only stays as it is, although a rename could
  // replace it.
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  // The mode bits are tested as well because access() lets root write whatever they say.
  if (existed && ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0))
    fail(path, "the file is read-only");

  std::string hidden(".");
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  // The same folder keeps both names on one file system, which rename() needs.
  std::string pattern = (path.parent_path() / hidden).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail(path, std::strerror(errno));
  auto abandon = [&](const std::string& why) {
    ::close(fd);
    ::unlink(pattern.c_str());
    fail(path, why);
  };
  ::fchmod(fd, existed ? (old.st_mode & 07777) : 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may take only part of the bytes, so the loop goes on from what is done.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so a crash can't leave the final name on content that never reached
  // the disk.
  if (::fsync(fd) != 0) abandon(std::strerror(errno));
  if (::close(fd) != 0) {
    ::unlink(pattern.c_str());
    fail(path, std::strerror(errno));
  }
  if (::rename(pattern.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(pattern.c_str());
    fail(path, std::strerror(err));
  }
}
