#pragma once
// What the engine keeps between calls: the open design, its undo history and
// the file it is saved to. One mutex guards all of it; document commands run
// with it held (see CommandTable), pure commands never touch it.
//
// State that belongs to one topic (the last prepared burn, a font cache) lives
// with that topic in its own source file and is guarded by the same mutex.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "doc/design_file_writer.h"
#include "document.h"

namespace orva {

class EngineState {
 public:
  static EngineState& instance();

  std::mutex& mutex() { return mutex_; }

  const Document& doc() const { return doc_; }

  // Replaces the document with `next` as one edit. Outside a change group it
  // becomes one undo step when `undoable` and it changed something; inside a
  // group the group's step covers it. The file is saved unless `live` (a drag
  // in progress) or a group is open: the group's end saves. A save that
  // failed since the last edit refuses this one with its sentence (see save).
  void apply(Document next, bool undoable = true, bool live = false);

  void beginChange();  // a repeated begin keeps the first snapshot
  void endChange();    // without a begin: nothing happens
  bool inChange() const { return changeOpen_; }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // Applies `change` to the open design and to every design kept for undo
  // and redo, as no step of its own: for bookkeeping that undo must never
  // take back (a job was sent, so its serial number is used up).
  void applyEverywhere(const std::function<void(Document&)>& change);
  void undo();  // throws CommandError when there is nothing to undo
  void redo();  // throws CommandError when there is nothing to redo

  // "open": waits for the last save, reads `path` (a missing file gives a
  // fresh design) and remembers it as the file every later change is saved
  // to. A damaged file is refused and never overwritten; the open design
  // stays as it was.
  void open(const std::filesystem::path& path);
  // Replaces the whole design (an opened file): one undo step.
  void replace(Document next);
  // Hands the design to the file writer, which writes it whole or not at
  // all, after the reply; no-op without a path. A failure is answered by
  // the next edit, undo, redo or "open", which is then not made: the
  // application's view stays the engine's design.
  void save();
  // Returns once the last save is on disk or has failed.
  void waitForSave() { writer_.wait(); }
  const std::filesystem::path& path() const { return path_; }

  // For tests: forget everything, as a fresh library would.
  void reset();
  // `look` is shown the design each time another takes its place (an edit,
  // undo, redo, "open"), with the state's mutex held: for quick looks that
  // hand work to threads of their own. Call at static initialisation.
  static bool onNewDesign(std::function<void(const Document&)> look);
  // What commands keep beside the design (the last prepared burn) is
  // forgotten on reset() too; call at static initialisation.
  static bool forgetOnReset(std::function<void()> forget);

 private:
  Document carryCounters(Document d) const;
  void newDesign() const;
  void refuseAfterFailedSave(const char* notDone);

  std::mutex mutex_;
  Document doc_ = defaultDocument();
  std::vector<Document> undo_, redo_;
  bool changeOpen_ = false;
  bool changeDirty_ = false;  // an undoable edit happened inside the open group
  Document changeStart_;
  std::filesystem::path path_;
  // Last, so that it is stopped first: the program's exit, or the library's
  // unloading, waits here for the last save.
  DesignFileWriter writer_;
};

// The largest file the engine reads: far beyond any drawing, picture or
// design, and well inside the memory of the machines it runs on.
constexpr size_t kMaxFileBytes = size_t(512) << 20;
// Reads a whole regular file of at most kMaxFileBytes, all of it or nothing;
// throws CommandError with a sentence naming it.
std::string readFile(const std::filesystem::path& path);
// Writes through a temporary file in the same folder, synced, then renamed.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// A "data" argument: "file:" + path is read from disk, and so is
// "file64:" + the path's bytes in Base64 (for a path that is not UTF-8);
// other text is Base64.
std::string dataArgument(const Json& req, const char* key = "data");

}  // namespace orva
