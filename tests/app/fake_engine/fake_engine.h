#pragma once
// The fake engine's control exports, reached by the tests through dlsym.
#include <cstdint>

extern "C" {
void fake_reset();
// Queues one reply; reportedLength < 0 reports the true length.
void fake_push_reply(const char* bytes, intptr_t size, intptr_t reportedLength);
int fake_request_count();
intptr_t fake_request(int index, char* out, intptr_t capacity);
int fake_free_count();
int fake_bad_free_count();
int fake_outstanding_count();
}
