#include "app_state.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "view_access.h"

namespace fs = std::filesystem;

namespace {
constexpr double kDefaultFrameSpeed = 3000;  // mm/min

double numberIn(const Json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    throw std::runtime_error(std::string("The engine's design has no numeric ") + what + ".");
  return it->get<double>();
}
}  // namespace

fs::path AppState::dataFolder() {
  if (const char* home = std::getenv("ORVA_HOME")) return fs::path(home);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "Orva";
  const char* user = std::getenv("HOME");
  if (!user || !*user) throw std::runtime_error("Orva can't find your home folder (HOME is not set).");
  return fs::path(user) / ".local" / "share" / "Orva";
}

std::unique_ptr<AppState> AppState::load() {
  const fs::path folder = dataFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Orva can't make its data folder " + folder.string() + ": " + ec.message() + ".");
  return std::make_unique<AppState>(folder);
}

AppState::AppState(fs::path folder)
    : folder_(folder),
      prefs_(folder / "settings.json"),
      profilesFile_(folder / "lasers.json"),
      materialsFile_(folder / "materials.json") {
  engine_ = &Engine::shared();
  loadProfiles();
  loadMaterials();
  Json first = openDesign();
  if (!first.is_object()) throw std::runtime_error("The engine's design view is not an object.");
  view_ = std::make_shared<Json>(std::move(first));
  if (profiles_.empty()) {
    auto bed = view_->find("bed");
    if (bed == view_->end() || !bed->is_object()) throw std::runtime_error("The engine's design has no bed.");
    Json p = newProfile(numberIn(*bed, "width", "bed width"), numberIn(*bed, "height", "bed height"),
                        numberIn(*bed, "maxPower", "power scale"));
    currentID_ = p["id"].get<std::string>();
    profiles_ = Json::array({std::move(p)});
    saveProfiles();
  }
}

AppState::~AppState() = default;

Json AppState::openDesign() {
  const fs::path file = folder_ / "current.orva";
  try {
    return engine_->call("open", Json{{"path", file.string()}});
  } catch (const EngineError& refused) {
    // A design the engine can't make sense of must not stop the start: it is
    // kept beside under a new name and work starts on an empty design. A file
    // that can't even be read (no permission, say) is not damaged; it stays.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !std::ifstream(file, std::ios::binary)) throw;
    fs::path aside;
    try {
      aside = JsonFile::setAside(file);
    } catch (const fs::filesystem_error&) {
      throw refused;
    }
    startNotice_ = refused.message + " Orva set it aside as " + aside.filename().string() +
                   " in the same folder and started with an empty design.";
    return engine_->call("open", Json{{"path", file.string()}});
  }
}

void AppState::setTab(AppTab tab) {
  tab_ = tab;
  emit changed();
}

void AppState::setPendingJob(std::optional<PendingJob> job) {
  pendingJob_ = std::move(job);
  emit changed();
}

// ---- Edit channel ----------------------------------------------------------

std::optional<std::string> AppState::run(const std::string& command, const Json& args) {
  if (stepDepth_ > 0 && !stepSent_ && command != "beginChange" && command != "endChange") {
    stepSent_ = true;
    if (auto refused = run("beginChange")) {
      stepSent_ = false;
      return refused;
    }
  }
  // "known" is always the last member, written once for as long as the
  // cache stays as it is. Read here rather than through Engine::call: during
  // a drag every reply repeats nearly every shape unchanged, and those are
  // taken over from the current view instead of being read again.
  ViewCache::Reading reading = cache_.read(engine_->callText(command, args, "known", cache_.knownText()));
  Json& whole = reading.whole;
  if (!whole.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
  if (auto e = whole.find("error"); e != whole.end()) return e->is_string() ? e->get<std::string>() : e->dump();
  auto ok = whole.find("ok");
  if (ok == whole.end() || !ok->is_object())
    throw std::runtime_error("The engine's reply to \"" + command + "\" is not a design view.");
  take(std::move(*ok), reading.same);
  cache_.keep(std::move(reading));
  return std::nullopt;
}

void AppState::endStep() {
  if (stepDepth_ == 0) return;
  if (--stepDepth_ > 0 || !stepSent_) return;
  stepSent_ = false;
  (void)run("endChange");
}

AppState::Step::~Step() {
  try {
    app_.endStep();
  } catch (const std::exception& e) {
    qWarning("Closing an undo step failed: %s", e.what());
  }
}

void AppState::take(Json reply, const std::vector<std::pair<size_t, size_t>>& same) {
  auto shapes = reply.find("shapes");
  if (shapes == reply.end() || !shapes->is_array())
    throw std::runtime_error("The engine's design view has no shape list.");
  const Json* before = nullptr;
  if (view_)
    if (auto it = view_->find("shapes"); it != view_->end() && it->is_array()) before = &*it;
  // Which of the reply's shapes are repeats, and which of the view's shapes
  // they repeat.
  std::vector<char> kept(shapes->size(), 0), repeatedThen(before ? before->size() : 0, 0);
  for (const auto& [now, then] : same) {
    if (!before || then >= before->size() || now >= shapes->size())
      throw std::runtime_error("The engine's design view repeats a shape this one never had.");
    kept[now] = 1;
    repeatedThen[then] = 1;
  }
  for (size_t i = 0; i < shapes->size(); ++i) {
    if (kept[i]) continue;  // checked when it came first
    const Json& shape = (*shapes)[i];
    if (!shape.is_object()) throw std::runtime_error("The engine's design view holds a shape that is not an object.");
    auto id = shape.find("id");
    if (id == shape.end() || !id->is_string())
      throw std::runtime_error("The engine's design view holds a shape without an id.");
  }
  // Checked whole before anything changes: a malformed reply leaves the view
  // and the cache. The repeated shapes come over from the current view:
  // moved when nobody else holds it, copied otherwise.
  const bool sole = view_.use_count() == 1;
  // Where each moved shape went: a shape the reply repeats twice is copied
  // from there the second time, its place in the view being empty by then.
  constexpr size_t kNotMoved = std::numeric_limits<size_t>::max();
  std::vector<size_t> movedTo(repeatedThen.size(), kNotMoved);
  // The ids of the view's shapes the reply does not repeat, before any moves.
  std::vector<std::string_view> gone;
  for (size_t i = 0; i < repeatedThen.size(); ++i)
    if (!repeatedThen[i]) gone.push_back(textRef((*before)[i], "id"));
  Json* old = sole ? &(*view_)["shapes"] : nullptr;
  for (const auto& [now, then] : same) {
    if (!old) {
      (*shapes)[now] = (*before)[then];
    } else if (movedTo[then] == kNotMoved) {
      (*shapes)[now] = std::move((*old)[then]);
      movedTo[then] = now;
    } else {
      (*shapes)[now] = (*shapes)[movedTo[then]];
    }
  }
  auto r = reply.find("result");
  result_ = r == reply.end() ? Json() : *r;
  cache_.takeLines(*shapes, kept, gone);
  auto serials = std::make_shared<ShapeSerials>();
  serials->of.resize(shapes->size());
  for (size_t i = 0; i < shapes->size(); ++i)
    if (!kept[i]) serials->of[i] = nextSerial_++;
  for (const auto& [now, then] : same)
    serials->of[now] = serials_ && then < serials_->of.size() ? serials_->of[then] : nextSerial_++;
  view_ = std::make_shared<Json>(std::move(reply));
  serials->view = view_;
  serials_ = std::move(serials);
  emit changed();
}

// ---- Framing settings ------------------------------------------------------

double AppState::frameSpeed() const { return prefs_.number("frame.speed").value_or(kDefaultFrameSpeed); }
double AppState::framePower() const { return prefs_.number("frame.power").value_or(0); }
bool AppState::frameOutline() const { return prefs_.flag("frame.outline").value_or(false); }

void AppState::setFrame(std::optional<bool> outline, std::optional<double> power, std::optional<double> speed) {
  if (power) prefs_.set("frame.power", jsonNumber(*power));
  if (speed) prefs_.set("frame.speed", jsonNumber(*speed));
  if (outline) prefs_.set("frame.outline", *outline);
  emit changed();
}

// ---- Profiles and presets --------------------------------------------------

void AppState::loadProfiles() {
  auto file = profilesFile_.readObject();
  if (!file) return;
  auto list = file->find("profiles");
  if (list == file->end() || !list->is_array()) return;
  for (const auto& p : *list)
    if (!p.is_object()) return;
  profiles_ = *list;
  auto current = file->find("currentID");
  if (current != file->end() && current->is_string()) currentID_ = current->get<std::string>();
}

void AppState::loadMaterials() {
  auto file = materialsFile_.readObject();
  if (!file) return;
  auto list = file->find("presets");
  if (list != file->end() && list->is_array()) presets_ = *list;
}

void AppState::saveProfiles() {
  try {
    profilesFile_.write(Json{{"profiles", profiles_}, {"currentID", currentID_}});
  } catch (const std::exception&) {
    // Memory keeps the change; the next successful write stores it.
  }
}

const Json& AppState::profile() const {
  for (const auto& p : profiles_)
    if (p.value("id", Json()) == currentID_) return p;
  return profiles_.at(0);
}

void AppState::useProfile(const std::string& id) {
  const Json* chosen = nullptr;
  for (const auto& p : profiles_)
    if (p.value("id", Json()) == id) {
      chosen = &p;
      break;
    }
  if (!chosen) return;
  currentID_ = id;
  Json bed{{"width", chosen->value("bedWidth", Json())},
           {"height", chosen->value("bedHeight", Json())},
           {"maxPower", chosen->value("maxPower", Json())}};
  saveProfiles();
  (void)run("setBed", bed);  // a refused bed leaves the profile change standing
}

std::optional<Json> AppState::profileForBridge(const std::string& bridgeName) const {
  for (const auto& p : profiles_) {
    auto name = p.find("bridgeName");
    if (name != p.end() && name->is_string() && name->get<std::string>() == bridgeName) return p;
  }
  return std::nullopt;
}

void AppState::updateProfile(const std::function<void(Json&)>& change) {
  change(const_cast<Json&>(profile()));
  saveProfiles();
  emit changed();
}

bool AppState::updateProfile(const std::string& id, const std::function<void(Json&)>& change) {
  for (auto& p : profiles_)
    if (p.is_object() && p.value("id", std::string()) == id) {
      change(p);
      saveProfiles();
      emit changed();
      return true;
    }
  return false;
}

void AppState::addProfile(Json profile) {
  profiles_.push_back(std::move(profile));
  saveProfiles();
  emit changed();
}

void AppState::removeProfile(const std::string& id) {
  if (profiles_.size() <= 1) return;
  Json kept = Json::array();
  for (const auto& p : profiles_)
    if (p.value("id", Json()) != id) kept.push_back(p);
  if (kept.empty()) return;  // every profile had that id: the list never empties
  profiles_ = std::move(kept);
  if (currentID_ == id) useProfile(profiles_.at(0).value("id", std::string()));
  saveProfiles();
  emit changed();
}

void AppState::saveMaterial(Json preset) {
  // A preset that isn't on disk is not kept: the menus would offer it as
  // saved, and it would be gone after the next start.
  presets_.push_back(std::move(preset));
  try {
    materialsFile_.write(Json{{"presets", presets_}});
  } catch (...) {
    presets_.erase(presets_.end() - 1);
    throw;
  }
  emit changed();
}

std::string AppState::newId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("The system's secure random source failed.");
    }
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 8, 9, A or B
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0x0F];
  }
  return out;
}

Json AppState::newProfile(double bedWidth, double bedHeight, double maxPower) {
  return Json{{"id", newId()},
              {"name", "My laser"},
              {"bedWidth", jsonNumber(bedWidth)},
              {"bedHeight", jsonNumber(bedHeight)},
              {"maxPower", jsonNumber(maxPower)},
              {"scanOffsets", Json{{"rows", Json::array()}}},
              {"rotary", Json{{"enabled", false},
                              {"kind", "roller"},
                              {"axis", "y"},
                              {"mmPerRotation", 100},
                              {"rollerDiameter", 20},
                              {"objectDiameter", 80}}}};
}
