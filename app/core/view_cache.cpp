#include "view_cache.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "json_reader.h"

Json ViewCache::known() const {
  // Filled in place: keyed insertion into the ordered object would look each
  // id up first, which costs quadratic time on a big design.
  Json known = Json::object();
  auto& members = known.get_ref<Json::object_t&>();
  members.reserve(order_.size());
  for (const auto& id : order_) members.emplace_back(id, lines_.at(id)->rev);
  return known;
}

ViewCache::Reading ViewCache::read(std::string text) const {
  JsonReuse reuse{{"ok", "shapes"}, {}, {}, {}};
  reuse.before.reserve(spans_.size());
  for (const auto& [at, length] : spans_) reuse.before.emplace_back(text_.data() + at, length);
  Reading out;
  out.whole = readJson(text, nullptr, &reuse);
  out.same = std::move(reuse.same);
  out.spans.reserve(reuse.spans.size());
  for (const auto& span : reuse.spans) out.spans.emplace_back(size_t(span.data() - text.data()), span.size());
  out.text = std::move(text);
  return out;
}

void ViewCache::keep(Reading&& reading) {
  text_ = std::move(reading.text);
  spans_ = std::move(reading.spans);
  keepWithoutLines();
}

// A shape comes with its lines only while the cache lacks them: the next
// reply sends it without. Kept as it came, its text would match nothing
// then, and the first edit after a design is opened would read every shape
// again. So the kept text of a shape whose lines were taken loses its lines
// member, which the engine writes last: what is left is the very text the
// engine sends of a shape whose lines are known. A shape written otherwise
// is kept as it came, to be read again, never mistaken for another.
void ViewCache::keepWithoutLines() {
  static constexpr std::string_view kMember = ",\"lines\":";
  static const std::vector<std::string> kPath{"lines"};
  std::vector<size_t> withLines = std::move(withLines_);
  withLines_.clear();
  if (withLines.empty()) return;
  std::string kept;
  kept.reserve(text_.size());
  std::vector<std::pair<size_t, size_t>> spans;
  spans.reserve(spans_.size());
  auto next = withLines.begin();
  for (size_t i = 0; i < spans_.size(); ++i) {
    std::string_view shape(text_.data() + spans_[i].first, spans_[i].second);
    const size_t start = kept.size();
    while (next != withLines.end() && *next < i) ++next;
    std::optional<JsonListSpan> list;
    if (next != withLines.end() && *next == i) list = findList(shape, kPath);
    if (list && list->end + 1 == shape.size() && list->first >= kMember.size() &&
        shape.substr(list->first - kMember.size(), kMember.size()) == kMember) {
      kept.append(shape.substr(0, list->first - kMember.size()));
      kept.push_back('}');
    } else {
      kept.append(shape);
    }
    spans.emplace_back(start, kept.size() - start);
  }
  // Only the shapes' texts are ever compared: the rest of the reply goes.
  text_ = std::move(kept);
  spans_ = std::move(spans);
}

void ViewCache::takeLines(Json& shapes) { takeLines(shapes, std::vector<char>(shapes.size(), 0), std::nullopt); }

void ViewCache::takeLines(Json& shapes, const std::vector<char>& repeated,
                          const std::optional<std::vector<std::string_view>>& gone) {
  withLines_.clear();
  std::vector<std::string_view> fresh;  // the ids of the shapes read anew
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (i < repeated.size() && repeated[i]) continue;
    Json& shape = shapes[i];
    const std::string& key = shape.find("id")->get_ref<const std::string&>();
    fresh.push_back(key);
    auto lines = shape.find("lines");
    if (lines == shape.end()) continue;
    withLines_.push_back(i);
    auto rev = shape.find("rev");
    auto kept = std::make_shared<ShapeLines>(ShapeLines{rev == shape.end() ? Json() : *rev, std::move(*lines)});
    auto [at, added] = lines_.try_emplace(key, nullptr);
    if (added) order_.push_back(key);
    at->second = std::move(kept);
    shape.erase("lines");  // moved out: the view carries no copy
  }
  // Written here rather than by the next edit, the first of a drag.
  if (forgetLeft(shapes, fresh, gone) || !withLines_.empty())
    knownText_ = known().dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool ViewCache::forgetLeft(const Json& shapes, const std::vector<std::string_view>& fresh,
                           const std::optional<std::vector<std::string_view>>& gone) {
  // The cache holds ids of the current view only, so only a shape the
  // reply does not repeat can have taken its id away; during a drag that is
  // the moved shape, which comes back with its id.
  constexpr size_t kFewPairs = 4096;
  if (gone && gone->size() * fresh.size() <= kFewPairs &&
      std::all_of(gone->begin(), gone->end(),
                  [&](std::string_view id) { return std::find(fresh.begin(), fresh.end(), id) != fresh.end(); }))
    return false;
  std::unordered_set<std::string_view> seen;  // views of the reply's own ids
  seen.reserve(shapes.size());
  for (const auto& shape : shapes) seen.insert(shape.find("id")->get_ref<const std::string&>());
  std::erase_if(lines_, [&](const auto& entry) { return !seen.count(entry.first); });
  return std::erase_if(order_, [&](const std::string& id) { return !seen.count(id); }) > 0;
}

std::shared_ptr<const ShapeLines> ViewCache::linesOf(const std::string& id) const {
  auto it = lines_.find(id);
  return it == lines_.end() ? nullptr : it->second;
}
