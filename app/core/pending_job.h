#pragma once
// A G-code job that is ready to run and waits on the laser tab until started.

#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "job_lines.h"
#include "json.h"

struct PendingJob {
  std::string name;
  JobLines lines;                               // shared: copying a pending job copies no line
  std::optional<std::vector<double>> bounds;    // [x, y, width, height] mm
  std::optional<std::vector<QPointF>> outline;  // what burns, for framing
  bool usesConstantPower = false;
  bool startsAtLaserPosition = false;

  // Asks the calling thread's engine to analyse `text` ("job"). Raises
  // EngineError for the engine's refusal ("Empty", "LineTooLong { ... }") and
  // std::runtime_error / Json errors for a malformed reply.
  static PendingJob fromText(const std::string& name, const std::string& text);
  // Builds the record from a "job" reply; raises for a malformed one.
  static PendingJob fromReply(const Json& reply);
};
