#include <cstdio>

#include "build_info.h"

int main() {
  std::fprintf(stderr, "orva-bridge %s\n", bridge::version());
  return 0;
}
