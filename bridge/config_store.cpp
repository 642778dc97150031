/*
 * Keeps the settings in memory in step with a JSON file that is replaced whole, never edited in
 * place. Loading starts from the defaults and lays the file over them, or writes the defaults when
 * there is no file. An update copies the settings, changes the copy, saves it, and only then
 * publishes it and calls the listeners. Saving writes a temporary file beside the destination,
 * syncs it and renames it over the old one, so an interrupted save leaves the old settings
 * readable.
 */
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
  // A bare file name has no folder part; it lives in the working folder, so there is nothing to
  // create.
  if (folder.empty()) return {};
  std::filesystem::path so_far;
  for (const auto& part : folder) {
    so_far /= part;
    // Each prefix is tried in turn, "/a/b" as "/", "/a" and "/a/b"; those already there answer
    // EEXIST.
    if (::mkdir(so_far.c_str(), 0755) != 0 && errno != EEXIST)
      return sysError("creating the folder", so_far.string(), errno);
  }
  struct stat st {};
  // EEXIST also comes back for a plain file of that name, so the end result is checked.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "creating the folder " + folder.string() + ": it isn't a folder";
  return {};
}

}  // namespace

ConfigStore::ConfigStore(std::string path, Config config) : path_(std::move(path)), config_(std::move(config)) {}

ReadResult readSettingsFile(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  // Non-blocking, so a FIFO in its place can't hold up the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    error = sysError("open", path, errno);
    return ReadResult::Failed;
  }
  auto fail = [&](const std::string& why) {
    ::close(fd);
    error = why;
    return ReadResult::Failed;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(sysError("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return fail("read " + path + ": it isn't a regular file");
  const std::string tooLarge = "read " + path + ": it's larger than the 1 MB a settings file may be";
  if (st.st_size > static_cast<off_t>(kMaxSettingsBytes)) return fail(tooLarge);
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sysError("read", path, errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The file may still be growing.
    if (text.size() > kMaxSettingsBytes) return fail(tooLarge);
  }
  ::close(fd);
  return ReadResult::Read;
}

std::unique_ptr<ConfigStore> ConfigStore::load(const std::string& path, std::string& error) {
  error.clear();
  auto store = std::make_unique<ConfigStore>(path, defaultConfig());
  store->removeLeftOverTemporaries();
  std::string text;
  switch (readSettingsFile(path, text, error)) {
    case ReadResult::Missing:
      // Writing the defaults at once means a path that can't be written stops the start, not the
      // first change.
      error = store->save(store->config_);
      if (!error.empty()) return nullptr;
      return store;
    case ReadResult::Failed:
      return nullptr;
    case ReadResult::Read:
      break;
  }
  try {
    decodeConfigOver(store->config_, LenientObject::parse(text, true));
  } catch (const JsonError& e) {
    error = e.what();
    return nullptr;
  }
  return store;
}

std::filesystem::path ConfigStore::target() const {
  // A settings file that is a link is written where the link points, so the
  // link stays and its target gets the new settings.
  std::filesystem::path p(path_);
  std::error_code ec;
  // is_symlink looks at the link itself, so a link whose target doesn't exist yet is still
  // followed. The limit of 40 ends a circle of links. A relative link counts from its own folder:
  // /etc/a.json pointing to b/c.json gives /etc/b/c.json.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

void ConfigStore::removeLeftOverTemporaries() const {
  std::filesystem::path folder = target().parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    const std::string head = ".config-", tail = ".json";
    // At least one character must stand between head and tail: ".config-.json" has 13, exactly 8 +
    // 5, and is skipped.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // Only regular files: ours are never anything else.
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) std::filesystem::remove(entry.path(), ec);
  }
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
  // Held until the last listener returns, so listeners see changes in the order they were saved. A
  // listener must therefore not call update() on the same store, as this mutex can't be locked
  // twice by one thread.
  std::lock_guard serial(updateMutex_);
  Config before, after;
  {
    // mutex_ is held only for the copies, so get() never waits for the disk.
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
    // Calling a copy lets a listener use get() or onChange(); one added meanwhile is first called
    // at the next update.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(before, after);
  return {};
}

std::string ConfigStore::save(const Config& config) const {
  const std::string text = encodeConfigFile(config);
  std::filesystem::path file = target();
  const std::string destination = file.string();
  std::filesystem::path folder = file.parent_path();
  if (std::string err = makeFolders(folder); !err.empty()) return err;

  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary file shares the destination's folder because a rename can't cross file
    // systems. Its name must keep the form removeLeftOverTemporaries looks for.
    tmp = ((folder.empty() ? std::filesystem::path(".") : folder) /
           (".config-" + std::to_string(random() % 10000000000ULL) + ".json"))
              .string();
    // The file may hold a broker password: owner only, from the first byte.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL refuses a name already in use, and only then is another number tried.
    if (fd < 0 && errno != EEXIST) return sysError("creating", tmp, errno);
  }
  if (fd < 0) return "creating a temporary file in " + folder.string() + ": too many attempts";
  auto fail = [&](const std::string& what, const std::string& where) {
    // close and unlink may overwrite errno, so it is kept first.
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
    // After a failed close the number may already belong to another thread's file, so fail() must
    // not close it again.
    fd = -1;
    return fail("closing", tmp);
  }
  fd = -1;
  // Readers find either the old file or the new one, never a half-written one.
  if (::rename(tmp.c_str(), destination.c_str()) != 0) return fail("renaming to", destination);
  // Syncing the folder makes the rename itself last through a power cut. Its result is ignored,
  // since the new settings are already in place.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace bridge
