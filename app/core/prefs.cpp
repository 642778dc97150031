#include "prefs.h"

Prefs::Prefs(std::filesystem::path file) : file_(std::move(file)) {
  if (auto read = file_.readObject()) values_ = std::move(*read);
}

Json Prefs::get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? Json() : *it;
}

std::optional<double> Prefs::number(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::string> Prefs::text(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> Prefs::flag(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void Prefs::set(const std::string& key, const Json& value) {
  if (value.is_null()) values_.erase(key);
  else values_[key] = value;
  try {
    file_.write(values_);
  } catch (const std::exception&) {
    // Settings are a convenience: a full disk or a read-only file must not
    // stop the user's work, and the value lives on in memory.
  }
}
