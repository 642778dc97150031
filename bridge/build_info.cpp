#include "build_info.h"

namespace bridge {
const char* version() { return "0.5.0"; }
}  // namespace bridge
