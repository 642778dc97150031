#include "design/prepared_burn.h"

#include <stdexcept>

#include "engine.h"

namespace {
// Builds the JSON tree of everything but ok.moves, whose elements go straight
// into the packed array.
class BurnReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit BurnReader(std::vector<double>& moves) : moves_(moves) {}

  bool null() { return scalar(Json(), 0); }
  bool boolean(bool v) { return scalar(Json(v), 0); }
  bool number_integer(number_integer_t v) { return scalar(Json(v), static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) { return scalar(Json(v), static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) { return scalar(Json(v), v); }
  bool string(string_t& v) { return scalar(Json(std::move(v)), 0); }
  bool binary(binary_t&) { return scalar(Json(), 0); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) {
    if (!inMoves_ && stack_.size() == 2 && rootKey_ == "ok" && okKey_ == "moves" && stack_[1]->is_object()) {
      inMoves_ = true;
      sawMoves_ = true;
      return true;
    }
    return open(Json::array());
  }
  bool key(string_t& k) {
    if (inMoves_) return true;
    if (stack_.size() == 1) rootKey_ = k;
    if (stack_.size() == 2) okKey_ = k;
    slot_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() {
    if (inMoves_ && skip_ == 0) {
      inMoves_ = false;
      slot_ = nullptr;
      return true;
    }
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw std::runtime_error(std::string("The engine's prepared burn is not JSON: ") + e.what());
  }

  Json root;
  bool sawMoves_ = false;

 private:
  bool scalar(Json value, double number) {
    if (inMoves_) {
      if (skip_ == 0) moves_.push_back(value.is_number() ? number : 0.0);
      return true;
    }
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (inMoves_) {
      if (skip_ == 0) moves_.push_back(0.0);  // a nested list or map is no number
      ++skip_;
      return true;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    if (inMoves_) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }
  // Puts a value where the parse stands and returns where it went. A pointer
  // into a list stays good: nothing is added to a list while its last element
  // is open.
  Json* place(Json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  std::vector<double>& moves_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  std::string rootKey_, okKey_;
  bool inMoves_ = false;
  int skip_ = 0;
};
}  // namespace

PreparedBurn readPreparedBurn(const std::string& text) {
  PreparedBurn out;
  BurnReader reader(out.moves);
  // A photo job's list is about a tenth as many numbers as the text has bytes.
  out.moves.reserve(text.size() / 12);
  Json::sax_parse(text, &reader);
  Json& root = reader.root;
  if (!root.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
  if (auto e = root.find("error"); e != root.end())
    throw EngineError(e->is_string() ? e->get<std::string>() : e->dump());
  auto ok = root.find("ok");
  if (ok == root.end() || !ok->is_object()) throw std::runtime_error("The engine's prepared burn is not an object.");
  out.burn = std::move(*ok);
  if (!out.burn.contains("name") || !out.burn["name"].is_string())
    throw std::runtime_error("The engine's prepared burn has no name.");
  out.burn.erase("moves");
  out.moves.resize(out.moves.size() / 4 * 4);
  out.moves.shrink_to_fit();
  return out;
}
