#pragma once
// The application's one model: data folder, preferences, laser profiles and
// material presets, the engine's latest design view with its line cache, the
// pending job, the shown tab and the framing settings. It says "something
// changed" with one signal, `changed()`.
#include <QCoro/QCoroTask>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "json.h"
#include "json_file.h"
#include "pending_job.h"
#include "prefs.h"
#include "shape_lines.h"
#include "shape_serials.h"
#include "view_cache.h"

enum class AppTab { design, laser };

class AppState : public QObject {
  Q_OBJECT

 public:
  // The data folder: ORVA_HOME when set, else ~/.local/share/Orva; made with
  // its parents. Raises when the folder, the engine or the first view fails.
  static std::unique_ptr<AppState> load();
  static std::filesystem::path dataFolder();

  explicit AppState(std::filesystem::path folder);
  ~AppState() override;

  const std::filesystem::path& folder() const { return folder_; }
  Prefs& prefs() { return prefs_; }
  Engine& engine() { return *engine_; }

  AppTab tab() const { return tab_; }
  void setTab(AppTab tab);  // notifies even when unchanged

  const std::optional<PendingJob>& pendingJob() const { return pendingJob_; }
  void setPendingJob(std::optional<PendingJob> job);

  // The design view; screens may keep the pointer: a new view is a new object.
  // Its shapes carry "lines" only where the engine sent them in a view that
  // was not taken through the cache (the first one); otherwise they are here.
  std::shared_ptr<const Json> view() const { return view_; }
  // The serial of each of the view's shapes.
  std::shared_ptr<const ShapeSerials> serials() const { return serials_; }
  // The cached lines of a shape, or null when none came for it.
  std::shared_ptr<const ShapeLines> linesOf(const std::string& id) const { return cache_.linesOf(id); }
  // The ids of the cached lines in the order they first came (the order of
  // the "known" map every edit sends).
  const std::vector<std::string>& cachedIds() const { return cache_.ids(); }
  const Json& result() const { return result_; }
  // What the user must hear once about the start, then nothing: a damaged
  // design file that was set aside.
  std::optional<std::string> takeStartNotice() { return std::exchange(startNotice_, std::nullopt); }

  // Sends one editing command with the line cache's "known" as its last
  // member and takes the reply as the new view. Returns the engine's refusal
  // text (nothing changed then), or nothing on success. Malformed replies and
  // library failures are raised.
  std::optional<std::string> run(const std::string& command, const Json& args = Json::object());

  // One action of the user is one undo step, however many commands it sends:
  // everything run between beginStep() and the matching endStep() is taken
  // back by one undo. Steps nest, and only the outermost reaches the engine,
  // so an action may call another that opens a step of its own. The engine
  // hears of the step with the first command sent inside it: an action that
  // sends nothing costs nothing.
  void beginStep() { ++stepDepth_; }
  void endStep();  // raises as run() does when the engine's end of the step fails
  // beginStep() for as long as the object lives.
  class Step {
   public:
    explicit Step(AppState& app) : app_(app) { app_.beginStep(); }
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    AppState& app_;
  };

  // Framing settings, stored in the preferences.
  double frameSpeed() const;
  double framePower() const;
  bool frameOutline() const;
  void setFrame(std::optional<bool> outline, std::optional<double> power, std::optional<double> speed);

  // Laser profiles and material presets.
  const Json& profiles() const { return profiles_; }
  const std::string& currentID() const { return currentID_; }
  const Json& presets() const { return presets_; }
  const Json& profile() const;
  void useProfile(const std::string& id);
  std::optional<Json> profileForBridge(const std::string& bridgeName) const;
  void updateProfile(const std::function<void(Json&)>& change);
  // Changes the profile with that id, current or not (false when none has it):
  // for work that finishes after the user has picked another profile.
  bool updateProfile(const std::string& id, const std::function<void(Json&)>& change);
  void addProfile(Json profile);
  void removeProfile(const std::string& id);
  // Raises std::runtime_error when the file can't be written; the preset is then not kept.
  void saveMaterial(Json preset);

  static std::string newId();
  static Json newProfile(double bedWidth, double bedHeight, double maxPower);

 signals:
  void changed();

 private:
  // `same` names the shapes the reader left null because their text is
  // that of a shape of the current view: (index in reply, index in view).
  void take(Json reply, const std::vector<std::pair<size_t, size_t>>& same = {});
  void loadProfiles();
  void loadMaterials();
  Json openDesign();
  void saveProfiles();

  std::filesystem::path folder_;
  std::optional<std::string> startNotice_;
  Prefs prefs_;
  Engine* engine_ = nullptr;
  AppTab tab_ = AppTab::design;
  std::shared_ptr<Json> view_;                   // handed out as const; changed by nobody once out
  std::shared_ptr<const ShapeSerials> serials_;  // of view_
  std::uint64_t nextSerial_ = 1;
  ViewCache cache_;
  int stepDepth_ = 0;
  bool stepSent_ = false;  // the engine holds the open step's group
  Json result_;
  Json profiles_ = Json::array();
  std::string currentID_;
  Json presets_ = Json::array();
  std::optional<PendingJob> pendingJob_;
  JsonFile profilesFile_;
  JsonFile materialsFile_;
};
