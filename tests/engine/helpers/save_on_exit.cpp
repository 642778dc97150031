// Opens a design through the engine library, changes it COUNT times and
// returns from main at once. The design file must hold the last change.
//
//   engine_save_on_exit LIBRARY DESIGN COUNT
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
using Call = uint8_t* (*)(const uint8_t*, intptr_t, intptr_t*);
using Free = void (*)(uint8_t*, intptr_t);
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIBRARY DESIGN COUNT\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto call = reinterpret_cast<Call>(dlsym(lib, "orva_call"));
  auto release = reinterpret_cast<Free>(dlsym(lib, "orva_free"));
  if (!call || !release) return 2;
  auto run = [&](const std::string& request) {
    intptr_t length = 0;
    uint8_t* reply = call(reinterpret_cast<const uint8_t*>(request.data()), intptr_t(request.size()), &length);
    const bool ok = std::string(reinterpret_cast<char*>(reply), size_t(length)).rfind("{\"ok\"", 0) == 0;
    release(reply, length);
    if (!ok) {
      std::fprintf(stderr, "refused: %s\n", request.c_str());
      std::exit(3);
    }
  };
  run(std::string(R"({"cmd":"open","path":")") + argv[2] + "\"}");
  const int count = std::atoi(argv[3]);
  for (int i = 1; i <= count; ++i)
    run(R"({"cmd":"setBed","width":)" + std::to_string(100 + i) + R"(,"height":300,"maxPower":1000})");
  return 0;
}
