/*
 * Turns a job state into a fixed lowercase word, and a raw job name into valid UTF-8 without
 * control characters, cut at a character limit.
 */
#include "job.h"

#include "utf8.h"

namespace bridge {

const char* jobStateName(JobState state) {
  switch (state) {
    case JobState::Running:
      return "running";
    case JobState::Paused:
      return "paused";
    case JobState::PausedOnError:
      return "paused-on-error";
    case JobState::Completed:
      return "completed";
    case JobState::Stopped:
      return "stopped";
    case JobState::Alarmed:
      return "alarmed";
    case JobState::Interrupted:
      return "interrupted";
  }
  return "stopped";
}

std::string cleanJobName(std::string_view name) {
  // Repaired first: a sequence length of 0 for an invalid byte would keep the loop below from
  // moving on.
  std::string valid = toValidUtf8(name);
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < valid.size() && chars < 200;) {
    size_t n = utf8SequenceLength(valid, i);
    unsigned char c = static_cast<unsigned char>(valid[i]);
    // Besides the ASCII controls this drops C2 80 to C2 9F, which encode U+0080 to U+009F; C2 A0
    // and above stay. A dropped character doesn't count toward the 200.
    bool control = c < 0x20 || c == 0x7f || (n == 2 && c == 0xC2 && static_cast<unsigned char>(valid[i + 1]) < 0xA0);
    if (!control) {
      out.append(valid, i, n);
      ++chars;
    }
    i += n;
  }
  return out;
}

}  // namespace bridge
