#pragma once
// The application's only way into the engine library: one command in, one
// JSON value out, synchronously on the calling thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

// The failure the engine reports: its "error" text, shown to the user unchanged.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message), message(message) {}
  std::string message;
};

// One reply text left in the engine's own buffer, for replies too big to
// copy: handed back to the engine exactly once, when this is destroyed (or
// when a moved-to owner is). Move-only.
class EngineReplyBytes {
 public:
  using FreeFn = void (*)(uint8_t*, intptr_t);
  EngineReplyBytes() = default;
  EngineReplyBytes(uint8_t* bytes, intptr_t length, FreeFn free) : bytes_(bytes), length_(length), free_(free) {}
  EngineReplyBytes(EngineReplyBytes&& other) noexcept { *this = std::move(other); }
  EngineReplyBytes& operator=(EngineReplyBytes&& other) noexcept;
  EngineReplyBytes(const EngineReplyBytes&) = delete;
  EngineReplyBytes& operator=(const EngineReplyBytes&) = delete;
  ~EngineReplyBytes() { release(); }

  std::string_view text() const {
    return bytes_ && length_ > 0 ? std::string_view(reinterpret_cast<const char*>(bytes_), size_t(length_))
                                 : std::string_view();
  }
  // Hands the buffer back now; text() is empty afterwards.
  void release();

 private:
  uint8_t* bytes_ = nullptr;
  intptr_t length_ = 0;
  FreeFn free_ = nullptr;
};

// The "data" argument that hands the engine a file by its path: "file:"
// and the path, or, for a path that is not UTF-8 (JSON carries only text),
// "file64:" and the path's bytes in Base64, which the engine decodes back to
// the very bytes the system opens.
Json engineFileData(const std::string& pathBytes);

class Engine {
 public:
  // The calling thread's engine; opens the library on first use and raises
  // std::runtime_error when it cannot be found or lacks an export.
  static Engine& shared();

  // Sends {"cmd": command, ...args} and returns the reply's "ok" value (null
  // when absent). Raises EngineError for an "error" reply, and the decoding or
  // parsing error for a reply that is not UTF-8, not JSON or not an object.
  Json call(const std::string& command, const Json& args = Json::object());
  // The same exchange, returning the whole reply text ({"ok": ...} or
  // {"error": ...}) unparsed, checked to be UTF-8: for replies too big to go
  // through a JSON tree, which the caller reads its own way.
  std::string callText(const std::string& command, const Json& args = Json::object());
  // The same without the copy: the reply stays in the engine's buffer, owned
  // by the returned object, checked to be UTF-8 (refused and handed back
  // before the raise when it is not).
  EngineReplyBytes callBytes(const std::string& command, const Json& args = Json::object());
  // callText with one more member after the arguments (which then lose any
  // of that name), its value given as JSON text: a large value sent with
  // every call unchanged is not built and written out each time.
  std::string callText(const std::string& command, const Json& args, std::string_view lastName,
                       std::string_view lastValue);

  // Where the library would be looked for, in order (for tests and messages).
  static std::vector<std::string> candidates();

 private:
  using CallFn = uint8_t* (*)(const uint8_t*, intptr_t, intptr_t*);
  using FreeFn = void (*)(uint8_t*, intptr_t);
  Engine(CallFn call, FreeFn free) : call_(call), free_(free) {}
  static Engine open();
  // The request's text: {"cmd": command, ...args}, then the last member when
  // there is one.
  static std::string requestText(const std::string& command, const Json& args, std::string_view lastName = {},
                                 std::optional<std::string_view> lastValue = std::nullopt);
  EngineReplyBytes exchange(const std::string& text, const Json& args);

  CallFn call_;
  FreeFn free_;
};
