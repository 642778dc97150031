#pragma once
// One table maps every command name to its handler. Each topic (document
// edits, layers, text, imports, raster, G-code, camera) registers its own
// commands from its own source file with a static CommandRegistrar, so adding
// a command never touches a central list.

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json.h"

namespace orva {

class EngineState;

// What a handler answers: the serialised "ok" value. Most handlers return a
// Json value; the design view is written straight to text for speed.
struct Reply {
  std::string json;
  Reply(const Json& value);            // NOLINT: implicit on purpose
  static Reply raw(std::string text);  // already serialised JSON
  // Serialised JSON already written as {"ok": value}: a reply of a hundred
  // megabytes is then never moved to make room for the envelope.
  static Reply enveloped(std::string text);
  bool inEnvelope = false;
 private:
  Reply() = default;
};

// A refusal the user reads: becomes {"error": message}.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Access {
  Document,  // runs with the engine's document lock held
  Pure,      // touches no shared state; may run on any thread at any time
};

using Handler = std::function<Reply(const Json& request, EngineState& state)>;
// Optional: reads the request straight from its bytes (a huge G-code text is
// then read once, not parsed into a JSON value first). Returns nullopt to
// leave the request to the generic reader and `handler`.
using RawHandler = std::function<std::optional<Reply>(std::string_view request, EngineState& state)>;

struct Command {
  std::string name;
  Access access;
  Handler handler;
  RawHandler raw = nullptr;
};

class CommandTable {
 public:
  static CommandTable& instance();
  void add(Command command);
  const Command* find(std::string_view name) const;
  const std::vector<const Command*>& rawCommands() const { return raw_; }

 private:
  std::unordered_map<std::string, Command> commands_;
  std::vector<const Command*> raw_;  // commands with a RawHandler
};

struct CommandRegistrar {
  CommandRegistrar(std::initializer_list<Command> commands);
};

// Runs one request (already parsed) and returns the whole reply envelope text.
std::string dispatch(const Json& request);
// Runs one request from raw bytes; never throws.
std::string dispatchBytes(const char* data, size_t length);

}  // namespace orva
