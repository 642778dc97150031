/*
 * Looks GRBL's error and alarm numbers up in two separate constant tables and gives a fixed
 * sentence for a number that is not listed.
 */
#include "laser/grbl_codes.h"

#include <map>

namespace GrblCodes {

// Errors and alarms are numbered independently: 2 is a badly formatted number here but a move past
// the travel in alarmText, so the caller must know which kind of reply the number came with.
std::string errorText(int code) {
  // Built on the first call and shared by later ones. Gaps are allowed: 18 and 19 have no entry
  // and give the fallback.
  static const std::map<int, std::string> texts = {
      {1, "Line has a value with no letter"},
      {2, "Number missing or badly formatted"},
      {3, "Unknown $ command"},
      {4, "Negative value where a positive one is needed"},
      {5, "Homing is not enabled ($22)"},
      {6, "Step pulse must be longer than 3 \u00B5s"},
      {7, "Settings memory failed and was reset to defaults"},
      {8, "$ command needs the machine to be idle"},
      {9, "G-code is locked out during alarm or jog"},
      {10, "Soft limits need homing enabled"},
      {11, "Line too long"},
      {12, "Setting exceeds the maximum step rate"},
      {13, "Safety door is open"},
      {14, "Startup line too long"},
      {15, "Jog target is outside the machine's travel"},
      {16, "Invalid jog command"},
      {17, "Laser mode needs PWM output"},
      {20, "Unsupported G-code command"},
      {21, "Two commands from the same modal group"},
      {22, "Feed rate not set"},
      {23, "Command needs a whole number"},
      {24, "Two commands both need the axis words"},
      {25, "Repeated word in a line"},
      {26, "Command needs axis words but has none"},
      {27, "Line number out of range"},
      {28, "Missing P or L value"},
      {29, "Unsupported work coordinate system"},
      {30, "G53 needs G0 or G1"},
      {31, "Unused axis words with G80"},
      {32, "Arc has no axis words in the plane"},
      {33, "Motion target is invalid"},
      {34, "Arc radius error"},
      {35, "Arc offset error"},
      {36, "Unused value words in the line"},
      {37, "Tool length offset on the wrong axis"},
      {38, "Tool number too high"},
  };
  // find leaves the table alone, where operator[] would add an entry and does not compile on a
  // const map. A reply whose code could not be read arrives as 0, which is not listed either.
  auto it = texts.find(code);
  return it == texts.end() ? "Unknown error" : it->second;
}

std::string alarmText(int code) {
  static const std::map<int, std::string> texts = {
      {1, "Hard limit hit \u2014 position lost, home the machine"},
      {2, "Move would go past the machine's travel"},
      {3, "Reset while moving \u2014 position may be lost, home the machine"},
      {4, "Probe was not in the expected state"},
      {5, "Probe did not make contact"},
      {6, "Homing failed: reset during homing"},
      {7, "Homing failed: door opened during homing"},
      {8, "Homing failed: could not pull off the limit switch"},
      {9, "Homing failed: limit switch not found"},
      {10, "Homing failed: second limit switch not found"},
  };
  auto it = texts.find(code);
  // Returns a copy, so callers may change or keep the text without touching the table.
  return it == texts.end() ? "Unknown alarm" : it->second;
}

}  // namespace GrblCodes
