#include "design/prepared_burn.h"

#include <stdexcept>

#include "engine.h"
#include "json_reader.h"

PreparedBurn readPreparedBurn(const std::string& text) {
  PreparedBurn out;
  // A photo job's list is about a seventh as many numbers as the text has bytes.
  out.moves.reserve(text.size() / 7);
  JsonTap tap{{"ok", "moves"}, &out.moves};
  Json root = readJson(text, &tap);
  if (!root.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
  if (auto e = root.find("error"); e != root.end())
    throw EngineError(e->is_string() ? e->get<std::string>() : e->dump());
  auto ok = root.find("ok");
  if (ok == root.end() || !ok->is_object()) throw std::runtime_error("The engine's prepared burn is not an object.");
  out.burn = std::move(*ok);
  if (!out.burn.contains("name") || !out.burn["name"].is_string())
    throw std::runtime_error("The engine's prepared burn has no name.");
  out.burn.erase("moves");  // a "moves" that was no list
  out.moves.resize(out.moves.size() / 4 * 4);
  if (out.moves.capacity() > out.moves.size() + out.moves.size() / 4) out.moves.shrink_to_fit();
  return out;
}
