// A stand-in for the engine library with the same two exports: it answers
// with scripted replies, records every request byte for byte and checks that
// each reply is handed back exactly once with its own length.
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fake_engine.h"

namespace {
struct Scripted {
  // The bytes really sent, while reportedLength is what the caller is told; the two may differ on
  // purpose, and a negative length means the true one.
  std::string bytes;
  intptr_t reportedLength;
};
// A reply handed out and not yet freed, with the length the caller was told.
struct Outstanding {
  uint8_t* pointer;
  intptr_t length;
};

// Guards all the state below; every export takes it, so calls may come from several threads.
std::mutex lock;
std::deque<Scripted> script;
std::vector<std::string> requests;
std::vector<Outstanding> outstanding;
int frees = 0;
int badFrees = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint8_t* orva_call(const uint8_t* request, intptr_t length,
                                                          intptr_t* replyLength) {
  std::lock_guard guard(lock);
  requests.emplace_back(reinterpret_cast<const char*>(request), static_cast<size_t>(length));
  // With the script empty, a call is still answered, with a plain success and its true length.
  Scripted next{"{\"ok\":null}", -1};
  if (!script.empty()) {
    next = script.front();
    script.pop_front();
  }
  const intptr_t reported = next.reportedLength < 0 ? static_cast<intptr_t>(next.bytes.size()) : next.reportedLength;
  auto* reply = new uint8_t[next.bytes.size() + 1];
  std::memcpy(reply, next.bytes.data(), next.bytes.size());
  // The reported length is kept, not the allocated one, as it is the only one the caller knows: a
  // 10-byte reply reported as 4 must come back with 4.
  outstanding.push_back({reply, reported});
  *replyLength = reported;
  return reply;
}

// Finds the reply by its pointer. A wrong length counts as a bad free, yet the memory is still
// released and the entry removed, so it no longer shows as outstanding.
__attribute__((visibility("default"))) void orva_free(uint8_t* reply, intptr_t length) {
  std::lock_guard guard(lock);
  ++frees;
  for (auto it = outstanding.begin(); it != outstanding.end(); ++it)
    if (it->pointer == reply) {
      if (it->length != length) ++badFrees;
      delete[] it->pointer;
      outstanding.erase(it);
      return;
    }
  ++badFrees;  // never handed out, or handed back twice
}

// Outstanding replies are kept: one still held from before can be freed later without counting as
// bad, and until then it stays in the outstanding count.
__attribute__((visibility("default"))) void fake_reset() {
  std::lock_guard guard(lock);
  script.clear();
  requests.clear();
  frees = badFrees = 0;
}

__attribute__((visibility("default"))) void fake_push_reply(const char* bytes, intptr_t size, intptr_t reportedLength) {
  std::lock_guard guard(lock);
  script.push_back({std::string(bytes, static_cast<size_t>(size)), reportedLength});
}

__attribute__((visibility("default"))) int fake_request_count() {
  std::lock_guard guard(lock);
  return static_cast<int>(requests.size());
}

// Copies at most capacity bytes but returns the full size, so a caller can tell that the copy was
// cut. The index must be below the request count.
__attribute__((visibility("default"))) intptr_t fake_request(int index, char* out, intptr_t capacity) {
  std::lock_guard guard(lock);
  const std::string& r = requests.at(static_cast<size_t>(index));
  std::memcpy(out, r.data(), std::min<size_t>(r.size(), static_cast<size_t>(capacity)));
  return static_cast<intptr_t>(r.size());
}

__attribute__((visibility("default"))) int fake_free_count() {
  std::lock_guard guard(lock);
  return frees;
}

__attribute__((visibility("default"))) int fake_bad_free_count() {
  std::lock_guard guard(lock);
  return badFrees;
}

// Zero means that every reply handed out has come back.
__attribute__((visibility("default"))) int fake_outstanding_count() {
  std::lock_guard guard(lock);
  return static_cast<int>(outstanding.size());
}
}
