#pragma once
// One job sent to the bridge, as every reader sees it (its lines stay inside
// the machine).
#include <chrono>
#include <cstdint>
#include <string>

namespace bridge {

enum class JobState { Running, Paused, PausedOnError, Completed, Stopped, Alarmed, Interrupted };

const char* jobStateName(JobState state);
inline bool isActive(JobState s) {
  return s == JobState::Running || s == JobState::Paused || s == JobState::PausedOnError;
}

struct Job {
  std::string name;
  int64_t total = 0;
  int64_t sent = 0;
  int64_t done = 0;
  JobState state = JobState::Running;
  std::string message;
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::system_clock::time_point endedAt{};  // zero while active
};

// A job name safe to show and log: control characters removed, at most 200
// characters.
std::string cleanJobName(std::string_view name);

}  // namespace bridge
