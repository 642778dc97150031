#pragma once
// Setting the bridge up over HTTP: what it sees (ports, cameras, addresses,
// the laser, the settings), a test of one serial port and the saving of the
// set-up choices.
#include <cstdint>
#include <string>

#include "camera.h"
#include "config_store.h"
#include "http_server.h"
#include "laser_search.h"
#include "lenient_json.h"
#include "machine.h"
#include "port_list.h"

namespace bridge {

struct PortTest {
  bool ok = false;
  std::string banner;
  int baud = 0;
  bool inUse = false;
  std::string message;
};
Json portTestToJson(const PortTest& test);

// Tests one port for a GRBL banner, at `baud` or, when 0, at every rate the
// search tries. The attached laser's port is never opened again. Returns the
// refusal text when the port isn't one the bridge can see.
std::string testPort(Machine& machine, const std::string& name, int64_t baud, const Config& settings,
                     const PortLister& lister, const SearchTiming& timing, PortTest& result);

void addSetupRoutes(Router& router, Machine& machine, ConfigStore& store, Camera& camera, PortLister lister = listPorts,
                    SearchTiming timing = {});

}  // namespace bridge
