// The two C exports. Nothing may escape them: every failure becomes an
// {"error"} reply, and a failure to build even that returns a static reply.
#include "orva_ffi.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "burn/reply_text_sink.h"
#include "command_table.h"

namespace {
const char kOutOfMemory[] = "{\"error\":\"The engine ran out of memory.\"}";

// Replies are handed out in the string they were built in: a burn reply runs
// to a hundred megabytes, and copying it would cost as much as writing it.
// orva_free finds the string again by the address it gave out.
class Outstanding {
 public:
  uint8_t* keep(std::string&& text, intptr_t* length) {
    auto held = std::make_unique<std::string>(std::move(text));
    auto* bytes = reinterpret_cast<uint8_t*>(held->data());
    const auto size = static_cast<intptr_t>(held->size());
    {
      std::lock_guard lock(mutex_);
      replies_.emplace(bytes, std::move(held));
    }
    orva::sharedReplies().handedOut(reinterpret_cast<const char*>(bytes));
    *length = size;
    return bytes;
  }

  void release(uint8_t* bytes) {
    std::unique_ptr<std::string> held;
    {
      std::lock_guard lock(mutex_);
      auto it = replies_.find(bytes);
      if (it == replies_.end()) return;  // not ours, or handed back already
      held = std::move(it->second);
      replies_.erase(it);
    }
    // One the engine still reads stays until the engine lets go of it.
    if (orva::sharedReplies().keep(held)) return;
    // Outside the lock: a large one takes a moment. Its room serves the next
    // large reply.
    orva::replyRoom().giveBack(std::move(*held));
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const uint8_t*, std::unique_ptr<std::string>> replies_;
};

Outstanding& outstanding() {
  // Never destroyed, so a reply freed while the process exits stays safe.
  static auto* table = new Outstanding;
  return *table;
}
}  // namespace

extern "C" uint8_t* orva_call(const uint8_t* request, intptr_t request_length, intptr_t* reply_length) {
  intptr_t dummy = 0;
  if (!reply_length) reply_length = &dummy;
  *reply_length = 0;
  try {
    std::string reply;
    if (!request && request_length != 0) reply = "{\"error\":\"The request is empty.\"}";
    else if (request_length < 0) reply = "{\"error\":\"The request length is negative.\"}";
    else reply = orva::dispatchBytes(reinterpret_cast<const char*>(request), static_cast<size_t>(request_length));
    return outstanding().keep(std::move(reply), reply_length);
  } catch (...) {
  }
  // A static reply: orva_free does not know it and leaves it alone.
  *reply_length = static_cast<intptr_t>(sizeof kOutOfMemory - 1);
  return reinterpret_cast<uint8_t*>(const_cast<char*>(kOutOfMemory));
}

extern "C" void orva_free(uint8_t* reply, intptr_t /*reply_length*/) {
  if (!reply) return;
  try {
    outstanding().release(reply);
  } catch (...) {
  }
}
