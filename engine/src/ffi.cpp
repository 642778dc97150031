// The two C exports. Nothing may escape them: every failure becomes an
// {"error"} reply, and a failure to build even that returns a static reply.
#include "orva_ffi.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "command_table.h"

namespace {
const char kOutOfMemory[] = "{\"error\":\"The engine ran out of memory.\"}";

uint8_t* copyOut(const std::string& text, intptr_t* length) {
  auto* p = static_cast<uint8_t*>(std::malloc(text.size() ? text.size() : 1));
  if (!p) return nullptr;
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  *length = static_cast<intptr_t>(text.size());
  return p;
}
}  // namespace

extern "C" uint8_t* orva_call(const uint8_t* request, intptr_t request_length, intptr_t* reply_length) {
  intptr_t dummy = 0;
  if (!reply_length) reply_length = &dummy;
  *reply_length = 0;
  try {
    std::string reply;
    if (!request && request_length != 0)
      reply = "{\"error\":\"The request is empty.\"}";
    else if (request_length < 0)
      reply = "{\"error\":\"The request length is negative.\"}";
    else
      reply = orva::dispatchBytes(reinterpret_cast<const char*>(request), static_cast<size_t>(request_length));
    if (uint8_t* out = copyOut(reply, reply_length)) return out;
  } catch (...) {
  }
  // A static reply: orva_free recognises it and leaves it alone.
  *reply_length = static_cast<intptr_t>(sizeof kOutOfMemory - 1);
  return reinterpret_cast<uint8_t*>(const_cast<char*>(kOutOfMemory));
}

extern "C" void orva_free(uint8_t* reply, intptr_t /*reply_length*/) {
  if (!reply || reply == reinterpret_cast<const uint8_t*>(kOutOfMemory)) return;
  std::free(reply);
}
