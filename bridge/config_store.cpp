#include "config_store.h"
#include "write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace bridge {
namespace {

std::string sysError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Creates the folder and its missing parents with permissions 0755.
std::string makeFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::filesystem::path so_far;
  for (const auto& part : folder) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST)
      return sysError("creating the folder", so_far.string(), errno);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "creating the folder " + folder.string() + ": it isn't a folder";
  return {};
}

}  // namespace

ConfigStore::ConfigStore(std::string path, Config config)
    : path_(std::move(path)), config_(std::move(config)) {}

std::unique_ptr<ConfigStore> ConfigStore::load(const std::string& path, std::string& error) {
  error.clear();
  auto store = std::make_unique<ConfigStore>(path, defaultConfig());
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      error = store->save(store->config_);
      if (!error.empty()) return nullptr;
      return store;
    }
    error = sysError("open", path, errno);
    return nullptr;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = sysError("read", path, errno);
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  try {
    decodeConfigOver(store->config_, LenientObject::parse(text, true));
  } catch (const JsonError& e) {
    error = e.what();
    return nullptr;
  }
  return store;
}

Config ConfigStore::get() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void ConfigStore::onChange(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

std::string ConfigStore::update(const Change& change) {
  std::lock_guard serial(updateMutex_);
  Config before, after;
  {
    std::lock_guard lock(mutex_);
    before = config_;
  }
  after = before;
  change(after);
  if (std::string err = save(after); !err.empty()) return err;
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    config_ = after;
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(before, after);
  return {};
}

std::string ConfigStore::save(const Config& config) const {
  const std::string text = encodeConfigFile(config);
  std::filesystem::path file(path_);
  std::filesystem::path folder = file.parent_path();
  if (std::string err = makeFolders(folder); !err.empty()) return err;

  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = ((folder.empty() ? std::filesystem::path(".") : folder) /
           (".config-" + std::to_string(random() % 10000000000ULL) + ".json"))
              .string();
    // The file may hold a broker password: owner only, from the first byte.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return sysError("creating", tmp, errno);
  }
  if (fd < 0) return "creating a temporary file in " + folder.string() + ": too many attempts";
  auto fail = [&](const std::string& what, const std::string& where) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return sysError(what, where, err);
  };
  ::fchmod(fd, 0600);
  if (!writeAll(fd, text)) return fail("writing", tmp);
  // The data must be on disk before the rename makes it the settings file.
  if (::fsync(fd) != 0) return fail("syncing", tmp);
  if (::close(fd) != 0) {
    fd = -1;
    return fail("closing", tmp);
  }
  fd = -1;
  if (::rename(tmp.c_str(), path_.c_str()) != 0) return fail("renaming to", path_);
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace bridge
