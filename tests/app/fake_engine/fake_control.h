/*
 * Lets a test script the fake engine's replies and read back what the application sent. The
 * constructor sets the environment variable, so it must run before the application loads its
 * engine; it also clears the script, the requests and the free counts left by an earlier test.
 */
#pragma once
// Test-side handle on the fake engine: points ORVA_FFI at it and binds its
// control exports from the very library the application's Engine loads.
#include <dlfcn.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "fake_engine.h"
#include "test_paths.h"

class FakeEngine {
 public:
  FakeEngine() {
    ::setenv("ORVA_FFI", orva_test::inBin("libfake_engine.so").c_str(), 1);
    // Loading the same path twice in one process yields the same library, so these exports see the
    // state that the application's calls change.
    handle_ = ::dlopen(orva_test::inBin("libfake_engine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(::dlerror());
    bind(reset_, "fake_reset");
    bind(push_, "fake_push_reply");
    bind(count_, "fake_request_count");
    bind(request_, "fake_request");
    bind(frees_, "fake_free_count");
    bind(badFrees_, "fake_bad_free_count");
    bind(outstanding_, "fake_outstanding_count");
    reset_();
  }
  void reply(const std::string& bytes, intptr_t reportedLength = -1) {
    push_(bytes.data(), static_cast<intptr_t>(bytes.size()), reportedLength);
  }
  int requestCount() { return count_(); }
  // The buffer holds 1 << 20 = 1048576 bytes. A longer request keeps its true length, but the
  // bytes past that point are zeros.
  std::string request(int i) {
    std::string out(1 << 20, '\0');
    out.resize(static_cast<size_t>(request_(i, out.data(), static_cast<intptr_t>(out.size()))));
    return out;
  }
  // Needs at least one recorded request.
  std::string lastRequest() { return request(requestCount() - 1); }
  int frees() { return frees_(); }
  int badFrees() { return badFrees_(); }
  int outstanding() { return outstanding_(); }

 private:
  // dlsym knows no types: the pointer takes the type of the member, which decltype draws from the
  // header's declaration. A missing export throws while the object is built, not at a later call.
  template <class F>
  void bind(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!f) throw std::runtime_error(std::string("fake engine lacks ") + name);
  }
  void* handle_ = nullptr;
  decltype(&fake_reset) reset_ = nullptr;
  decltype(&fake_push_reply) push_ = nullptr;
  decltype(&fake_request_count) count_ = nullptr;
  decltype(&fake_request) request_ = nullptr;
  decltype(&fake_free_count) frees_ = nullptr;
  decltype(&fake_bad_free_count) badFrees_ = nullptr;
  decltype(&fake_outstanding_count) outstanding_ = nullptr;
};
