// The engine library's whole public surface: one call in, one reply out.
//
// A request is the UTF-8 bytes of one JSON object {"cmd": name, ...arguments}.
// The reply is the UTF-8 bytes of {"ok": value} or {"error": "a sentence"},
// without a terminating zero; its length is stored in *reply_length. The one
// exception is asked for by name: "prepareBurn" and "materialTest" with
// "packedMoves": true end their JSON text with a zero byte, after which the
// moves follow as 12-byte records, or with "compactMoves": true in about a
// byte each (see burnReplyJson). Every
// reply must be handed back, exactly once, through orva_free. No exception,
// and no crash for any input bytes, crosses this boundary.
#ifndef ORVA_FFI_H
#define ORVA_FFI_H

#include <stdint.h>

#if defined(_WIN32)
#define ORVA_API __declspec(dllexport)
#else
#define ORVA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORVA_API uint8_t* orva_call(const uint8_t* request, intptr_t request_length, intptr_t* reply_length);
ORVA_API void orva_free(uint8_t* reply, intptr_t reply_length);

#ifdef __cplusplus
}
#endif

#endif
