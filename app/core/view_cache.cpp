#include "view_cache.h"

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
}

void ViewCache::takeLines(Json& shapes) {
  std::unordered_set<std::string_view> seen;  // views of the reply's own ids
  seen.reserve(shapes.size());
  for (auto& shape : shapes) {
    const std::string& key = shape.find("id")->get_ref<const std::string&>();
    seen.insert(key);
    auto lines = shape.find("lines");
    if (lines == shape.end()) continue;
    auto rev = shape.find("rev");
    auto fresh = std::make_shared<ShapeLines>(ShapeLines{rev == shape.end() ? Json() : *rev, std::move(*lines)});
    auto [at, added] = lines_.try_emplace(key, nullptr);
    if (added) order_.push_back(key);
    at->second = std::move(fresh);
    shape.erase("lines");  // moved out: the view carries no copy
  }
  std::erase_if(order_, [&](const std::string& id) { return !seen.count(id); });
  std::erase_if(lines_, [&](const auto& entry) { return !seen.count(entry.first); });
}

std::shared_ptr<const ShapeLines> ViewCache::linesOf(const std::string& id) const {
  auto it = lines_.find(id);
  return it == lines_.end() ? nullptr : it->second;
}
