#include "build_info.h"

namespace bridge {
const char* version() { return "0.1"; }
}  // namespace bridge
