#include "engine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "command_table.h"
#include "doc/design_file.h"

namespace orva {

namespace {
// Undo history depth: enough for a long session, bounded so that an
// afternoon of edits cannot grow without limit.
constexpr size_t kMaxUndoSteps = 500;
}  // namespace

EngineState& EngineState::instance() {
  static EngineState state;
  return state;
}

Document EngineState::carryCounters(Document d) const {
  d.nextId = std::max(d.nextId, doc_.nextId);
  d.nextRev = std::max(d.nextRev, doc_.nextRev);
  return d;
}

void EngineState::refuseAfterFailedSave(const char* notDone) {
  if (std::optional<std::string> failure = writer_.takeFailure())
    throw CommandError(*failure + " The file still holds the design as it was before that change. " + notDone);
}

void EngineState::apply(Document next, bool undoable, bool live) {
  refuseAfterFailedSave("This change was not made.");
  next = carryCounters(std::move(next));
  if (undoable && changeOpen_) changeDirty_ = true;
  if (undoable && !changeOpen_) {
    undo_.push_back(std::move(doc_));  // doc_ is replaced just below
    if (undo_.size() > kMaxUndoSteps) undo_.erase(undo_.begin());
    redo_.clear();
  }
  doc_ = std::move(next);
  newDesign();
  if (!live && !changeOpen_) save();
}

void EngineState::beginChange() {
  if (changeOpen_) return;
  changeOpen_ = true;
  changeDirty_ = false;
  changeStart_ = doc_;
}

void EngineState::endChange() {
  if (!changeOpen_) return;
  changeOpen_ = false;
  // A group that changed nothing but the selection adds no step.
  if (changeDirty_) {
    undo_.push_back(std::move(changeStart_));
    if (undo_.size() > kMaxUndoSteps) undo_.erase(undo_.begin());
    redo_.clear();
  }
  changeStart_ = Document{};
  save();
}

void EngineState::applyEverywhere(const std::function<void(Document&)>& change) {
  change(doc_);
  for (auto& d : undo_) change(d);
  for (auto& d : redo_) change(d);
  if (changeOpen_) change(changeStart_);
  if (!changeOpen_) save();
}

void EngineState::undo() {
  refuseAfterFailedSave("This change was not made.");
  if (changeOpen_) endChange();
  if (undo_.empty()) throw CommandError("There is nothing to undo.");
  Document previous = carryCounters(std::move(undo_.back()));
  redo_.push_back(std::move(doc_));
  doc_ = std::move(previous);
  undo_.pop_back();
  newDesign();
  save();
}

void EngineState::redo() {
  refuseAfterFailedSave("This change was not made.");
  if (changeOpen_) endChange();
  if (redo_.empty()) throw CommandError("There is nothing to redo.");
  Document next = carryCounters(std::move(redo_.back()));
  undo_.push_back(std::move(doc_));
  doc_ = std::move(next);
  redo_.pop_back();
  newDesign();
  save();
}

void EngineState::open(const std::filesystem::path& path) {
  // The file may be the one being written, and a design whose last change
  // never reached its file must not be dropped without a word.
  writer_.wait();
  refuseAfterFailedSave("The other design was not opened.");
  std::error_code ec;
  Document next;
  if (std::filesystem::exists(path, ec)) {
    std::string text = readFile(path);
    // The file the design is kept in opens even with a shape an older
    // version let lie far off the bed: the burn names it, and it can be
    // moved or deleted.
    std::optional<Document> read = readDesignFile(text, Reach::FarAllowed);
    if (!read) throw CommandError("The design file " + path.string() + " is damaged: it is not JSON.");
    next = std::move(*read);
  } else if (ec) {
    throw CommandError("Can't read " + path.string() + ": " + ec.message() + ".");
  } else {
    next = defaultDocument();
  }
  doc_ = std::move(next);
  undo_.clear();
  redo_.clear();
  changeOpen_ = false;
  path_ = path;
  newDesign();
}

void EngineState::replace(Document next) { apply(std::move(next), true, false); }

void EngineState::save() {
  if (path_.empty()) return;
  writer_.save(path_, doc_);
}

namespace {
std::vector<std::function<void()>>& resetHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
std::vector<std::function<void(const Document&)>>& designHooks() {
  static std::vector<std::function<void(const Document&)>> hooks;
  return hooks;
}
}  // namespace

bool EngineState::onNewDesign(std::function<void(const Document&)> look) {
  designHooks().push_back(std::move(look));
  return true;
}

void EngineState::newDesign() const {
  for (const auto& look : designHooks()) look(doc_);
}

bool EngineState::forgetOnReset(std::function<void()> forget) {
  resetHooks().push_back(std::move(forget));
  return true;
}

void EngineState::reset() {
  writer_.reset();
  for (const auto& forget : resetHooks()) forget();
  doc_ = defaultDocument();
  undo_.clear();
  redo_.clear();
  changeOpen_ = false;
  changeStart_ = Document{};
  path_.clear();
}

std::string readFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  // Not blocking: a named pipe with no writer must be refused, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw CommandError("Can't open " + name + ": " + std::strerror(errno) + ".");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw CommandError("Can't read " + name + ": " + std::strerror(errno) + ".");
  // A device, a pipe or a folder has no end Orva could wait for.
  if (!S_ISREG(st.st_mode)) throw CommandError("Can't read " + name + ": it is not a regular file.");
  if (st.st_size > off_t(kMaxFileBytes))
    throw CommandError("Can't read " + name + ": it is larger than " + std::to_string(kMaxFileBytes >> 20) +
                       " MB, more than Orva reads.");
  std::string bytes;
  try {
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    throw CommandError("Can't read " + name + ": there is not enough memory for it.");
  }
  size_t done = 0;
  while (true) {
    if (done == bytes.size()) {
      // Grown since it was measured: read one byte more to know, and refuse
      // rather than take a part of it.
      char extra;
      ssize_t n = ::read(fd, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw CommandError("Can't read " + name + ": " + std::strerror(errno) + ".");
      if (n > 0) throw CommandError("Can't read " + name + ": it changed while Orva was reading it.");
      break;
    }
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw CommandError("Can't read " + name + ": " + std::strerror(errno) + ".");
    if (n == 0) throw CommandError("Can't read " + name + ": it changed while Orva was reading it.");
    done += size_t(n);
  }
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw CommandError("Can't save the design to " + path.string() + ": " + std::strerror(errno) + ".");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw CommandError("Can't save the design to " + path.string() + ": " + std::strerror(err) + ".");
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw CommandError("Can't save the design to " + path.string() + ": " + std::strerror(err) + ".");
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw CommandError("Can't save the design to " + path.string() + ": " + std::strerror(err) + ".");
  }
}

std::string dataArgument(const Json& req, const char* key) {
  std::string data = arg::text(req, key);
  if (data.rfind("file:", 0) == 0) return readFile(data.substr(5));
  // A path that is not UTF-8, its bytes in Base64 (a JSON text can't hold them).
  if (data.rfind("file64:", 0) == 0) return readFile(base64Decode(std::string_view(data).substr(7)));
  return base64Decode(data);
}

}  // namespace orva
