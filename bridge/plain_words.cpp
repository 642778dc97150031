/*
 * Reduces text to lower-case ASCII words in one pass, then trims the end.
 */
#include "plain_words.h"

#include <cctype>

namespace bridge {

std::string plainWords(std::string_view text, char separator) {
  std::string out;
  for (char raw : text) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    // Both bytes of "ü" fail this test, yet add just one separator.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (!out.empty() && out.back() != separator) out += separator;
  }
  while (!out.empty() && out.back() == separator) out.pop_back();
  return out;
}

}  // namespace bridge
