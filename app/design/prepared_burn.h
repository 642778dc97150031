#pragma once
// A prepared burn as the burn preview takes it: the engine's reply map
// without its move list, and the moves as one packed array of doubles. A
// photo job has millions of moves: they are read straight from the reply text
// into the array, never into a JSON tree, so the reading can run on a worker
// thread and costs a fraction of a tree's time and memory.

#include <string>
#include <vector>

#include "json.h"

struct PreparedBurn {
  Json burn = Json::object();  // the reply's "ok" map, "moves" left out
  std::vector<double> moves;   // 4 numbers a move; leftover numbers dropped
};

// Reads the whole reply text of "prepareBurn" or "materialTest". Raises
// EngineError with the engine's text for an "error" reply, and
// std::runtime_error when the text is not JSON or "ok" is not a map with a
// text "name". A move element that is not a number counts as 0.
PreparedBurn readPreparedBurn(const std::string& replyText);
