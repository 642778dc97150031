#include "engine.h"

#include "executable_folder.h"
#include "grbl/utf8.h"
#include "json_reader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {
#ifdef _WIN32
constexpr const char* kLibraryName = "orva_ffi.dll";
#else
constexpr const char* kLibraryName = "liborva_ffi.so";
#endif
}  // namespace

Json engineFileData(const std::string& pathBytes) {
  if (grbl::isValidUtf8(pathBytes)) return Json("file:" + pathBytes);
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "file64:";
  for (size_t i = 0; i < pathBytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, pathBytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(pathBytes[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return Json(out);
}

std::vector<std::string> Engine::candidates() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("ORVA_FFI")) out.emplace_back(env);
  const std::string folder = executableFolder().generic_string();
  out.push_back(folder + "/" + kLibraryName);
  out.push_back(folder + "/lib/" + kLibraryName);
  out.push_back(folder + "/../Frameworks/" + kLibraryName);
  return out;
}

Engine Engine::open() {
  std::string chosen = kLibraryName;  // bare name: the system's own search
  for (const auto& candidate : candidates()) {
    std::error_code ec;
    bool exists = fs::exists(candidate, ec);
    if (ec) throw fs::filesystem_error("can't look for the engine library", candidate, ec);
    if (exists) {
      chosen = candidate;
      break;
    }
  }
  void* handle = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("Can't load the engine library: ") + dlerror());
  auto call = reinterpret_cast<CallFn>(dlsym(handle, "orva_call"));
  if (!call) throw std::runtime_error("The engine library " + chosen + " has no orva_call.");
  auto free = reinterpret_cast<FreeFn>(dlsym(handle, "orva_free"));
  if (!free) throw std::runtime_error("The engine library " + chosen + " has no orva_free.");
  return Engine(call, free);
}

Engine& Engine::shared() {
  // One per thread, kept until the thread ends; the library is never unloaded.
  thread_local std::unique_ptr<Engine> engine;
  if (!engine) engine = std::make_unique<Engine>(open());
  return *engine;
}

EngineReplyBytes& EngineReplyBytes::operator=(EngineReplyBytes&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    length_ = std::exchange(other.length_, 0);
    free_ = std::exchange(other.free_, nullptr);
  }
  return *this;
}

void EngineReplyBytes::release() {
  if (free_) free_(bytes_, length_);
  bytes_ = nullptr;
  length_ = 0;
  free_ = nullptr;
}

std::string Engine::requestText(const std::string& command, const Json& args, std::string_view lastName,
                                std::optional<std::string_view> lastValue) {
  Json request = Json::object();
  request["cmd"] = command;
  if (args.is_object())
    for (auto it = args.begin(); it != args.end(); ++it)
      if (it.key() != "cmd" && !(lastValue && it.key() == lastName)) request[it.key()] = it.value();
  std::string text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (lastValue) {
    // As the whole request would be written with the member in it.
    text.pop_back();
    text += ',';
    text += Json(std::string(lastName)).dump(-1, ' ', false, Json::error_handler_t::replace);
    text += ':';
    text += *lastValue;
    text += '}';
  }
  return text;
}

EngineReplyBytes Engine::callBytes(const std::string& command, const Json& args) {
  return exchange(requestText(command, args), args);
}

namespace {
// The reply's text out of the engine's buffer, which goes back at once.
std::string copied(EngineReplyBytes reply) {
  std::string copy(reply.text());
  reply.release();
  return copy;
}
}  // namespace

std::string Engine::callText(const std::string& command, const Json& args, std::string_view lastName,
                             std::string_view lastValue) {
  return copied(exchange(requestText(command, args, lastName, lastValue), args));
}

EngineReplyBytes Engine::exchange(const std::string& text, const Json& args) {
  // Native buffers of exactly the request's size (no terminating zero) and one
  // length cell; both are freed on every path.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[text.size() ? text.size() : 1]());
  std::memcpy(buffer.get(), text.data(), text.size());
  auto cell = std::make_unique<intptr_t>(0);

  uint8_t* reply = call_(buffer.get(), static_cast<intptr_t>(text.size()), cell.get());
  // Owned from here on, so the one hand-back happens on every path.
  EngineReplyBytes out(reply, *cell, free_);
  const std::string_view bytes = out.text();
  // A burn asked for with its moves packed or compact, or its raster packed,
  // is JSON text up to a zero byte, and the moves' or pixels' bytes after it.
  auto asked = [&](const char* key) {
    const auto flag = args.is_object() ? args.find(key) : args.end();
    return args.is_object() && flag != args.end() && flag->is_boolean() && flag->get<bool>();
  };
  const bool binaryTail = asked("packedMoves") || asked("compactMoves") || asked("packedRaster");
  if (!grbl::isValidUtf8(binaryTail ? bytes.substr(0, bytes.find('\0')) : bytes)) {
    out.release();
    throw std::runtime_error("The engine's reply is not valid UTF-8.");
  }
  return out;
}

std::string Engine::callText(const std::string& command, const Json& args) { return copied(callBytes(command, args)); }

Json Engine::call(const std::string& command, const Json& args) {
  Json reply_json = readJson(callText(command, args));  // the same tree as Json::parse, faster
  if (!reply_json.is_object()) throw std::runtime_error("The engine's reply is not a JSON object.");
  if (auto e = reply_json.find("error"); e != reply_json.end())
    throw EngineError(e->is_string() ? e->get<std::string>() : e->dump());
  if (auto ok = reply_json.find("ok"); ok != reply_json.end()) return std::move(*ok);
  return nullptr;
}
