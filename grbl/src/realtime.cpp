/*
 * Finds GRBL realtime command bytes in a line of G-code and names them for display. guardLine and
 * firstRealtimeByte share walkLine, which tracks whether each character is inside a comment.
 * guardLine cleans comments and reports the first realtime byte left outside them, while
 * firstRealtimeByte only looks for that byte.
 */
#include "grbl/realtime.h"

#include <algorithm>

namespace grbl {
namespace {

const RealtimeName* nameOf(unsigned char byte) {
  for (const RealtimeName& name : kRealtimeNames)
    if (static_cast<unsigned char>(name.byte) == byte) return &name;
  return nullptr;
}

// Space is left out, so it is shown in hex instead of as an invisible character.
bool printable(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

// Walks a line as GRBL's comment rules see it; `visit(byte, inComment)` may
// return true to stop.
template <class Visit>
void walkLine(std::string_view line, Visit&& visit) {
  // The two states exclude each other: a ";" inside parentheses and a "(" after ";" are plain
  // comment text.
  bool inParentheses = false, toTheEnd = false;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    const bool comment = inParentheses || toTheEnd;
    // The visit comes before the state changes, so an opening "(" or ";" counts as outside the
    // comment and the closing ")" as inside.
    if (visit(ch, comment)) return;
    if (!comment && c == '(') inParentheses = true;
    else if (inParentheses && c == ')') inParentheses = false;
    else if (!comment && c == ';') toTheEnd = true;
  }
}

}  // namespace

bool holdsRealtimeByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return isRealtimeByte(static_cast<unsigned char>(c)); });
}

GuardedLine guardLine(std::string_view line) {
  GuardedLine out;
  out.line.reserve(line.size());
  walkLine(line, [&](char ch, bool comment) {
    const auto c = static_cast<unsigned char>(ch);
    if (isRealtimeByte(c)) {
      // Dropped from the copy, since a comment loses nothing by it. Outside a comment the byte is
      // kept and reported in held.
      if (comment) return false;
      if (!out.held) out.held = c;
    }
    out.line.push_back(ch);
    return false;
  });
  return out;
}

std::optional<unsigned char> firstRealtimeByte(std::string_view line) {
  std::optional<unsigned char> held;
  walkLine(line, [&](char ch, bool comment) {
    const auto c = static_cast<unsigned char>(ch);
    if (!comment && isRealtimeByte(c)) held = c;
    // Stops the walk at the first hit.
    return held.has_value();
  });
  return held;
}

std::string hexByte(unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {'0', 'x', digits[byte >> 4], digits[byte & 15]};
}

std::string grblByteName(unsigned char byte) {
  const RealtimeName* name = nameOf(byte);
  if (!name) return hexByte(byte) + ": GRBL takes every byte from 0x80 up as a command";
  const std::string shown = printable(byte) ? std::string(1, static_cast<char>(byte)) : hexByte(byte);
  return shown + ", " + std::string(name->grblName);
}

std::string plainByteName(unsigned char byte) {
  const RealtimeName* name = nameOf(byte);
  if (!name) return hexByte(byte);
  const std::string shown = printable(byte) ? "\"" + std::string(1, static_cast<char>(byte)) + "\"" : hexByte(byte);
  return shown + ", " + std::string(name->plainName);
}

}  // namespace grbl
