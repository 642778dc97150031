#pragma once
// The engine writes the design file on a worker. A test that removes its
// data folder first lets that write land, or the next test's "open" answers
// the failed write of a design it never saw.
#include <exception>
#include <filesystem>

#include "engine.h"
#include "json.h"

inline void letEngineWritesLand(const std::filesystem::path& folder) {
  try {
    Engine::shared().call("open", Json{{"path", (folder / "closed.orva").string()}});  // "open" waits for the write
  } catch (const std::exception&) {
  }
}
