// The maker library: common diode and CO2 machines with their laser modules,
// and the makers' published starting settings for common materials. The data
// ships inside the library (engine/data/maker_library.json); it is read once
// and every later ask is answered from memory, since two screens ask for it
// on every build.
#include <cstddef>
#include <string>

#include "command_table.h"

namespace orva {

extern const char kMakerLibraryJson[];
extern const std::size_t kMakerLibraryJsonSize;

namespace {

const std::string& makerLibraryText() {
  static const std::string text = [] {
    Json j = Json::parse(kMakerLibraryJson, kMakerLibraryJson + kMakerLibraryJsonSize);
    return toText(Json{{"machines", j.at("machines")}, {"charts", j.at("charts")}});
  }();
  return text;
}

Reply makerLibrary(const Json&, EngineState&) { return Reply::raw(makerLibraryText()); }

const CommandRegistrar registrar{
    {"makerLibrary", Access::Pure, makerLibrary},
};

}  // namespace
}  // namespace orva
