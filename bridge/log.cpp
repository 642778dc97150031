/*
 * Formats log lines and escapes text for use in them. A line gets a local time stamp in front and
 * a line feed behind, while the message goes in unchanged, so text from elsewhere must be escaped
 * first to stay on one line. The quoted and the plain form share one routine that keeps valid
 * UTF-8 and makes control characters and invalid bytes visible.
 */
#include "log.h"
#include "utf8.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace bridge {
namespace {

void appendEscaped(std::string& out, std::string_view text, bool quotes) {
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = utf8SequenceLength(text, i);
      // Only this one byte is escaped, 0xFF as \xff; decoding starts afresh at the next.
      if (n == 0) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '"':
      case '\\':
        // The plain form has no closing quote to protect, so both characters pass unchanged there.
        if (quotes) out += '\\';
        out += static_cast<char>(c);
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string formatLogLine(std::string_view message, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // Fills a local struct, where localtime would share one between threads.
  localtime_r(&t, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line.append(message);
  line += '\n';
  return line;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string plain(std::string_view text) {
  std::string out;
  appendEscaped(out, text, false);
  return out;
}

std::string shortest(double value) {
  char buf[64];
  // Without a format, to_chars picks the shorter notation that still reads back as the same
  // double: 0.5 gives 0.5, but 100000 gives 1e+05.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace bridge
