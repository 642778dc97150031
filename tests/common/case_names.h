#pragma once
// Names for the cases of parameterised tests, so CTest and the failure lines
// say what each case checks, the same on every run. A name may hold only
// letters, digits and underscores.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// The words with every run of other characters turned into one underscore,
// at most 48 characters of them; words of punctuation alone are spelled out.
inline std::string caseName(std::string_view words) {
  std::string out;
  for (unsigned char c : words) {
    if (std::isalnum(c)) out += char(c);
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.size() > 48) out.resize(48);
  if (!out.empty()) return out;
  if (words.empty()) return "empty";
  static const std::pair<char, const char*> spelled[] = {
      {'$', "dollar"}, {'[', "open"},   {']', "close"}, {'<', "less"},  {'>', "greater"},
      {'|', "bar"},    {'=', "equals"}, {':', "colon"}, {' ', "space"}, {'.', "dot"}};
  for (char c : words) {
    const char* name = "mark";
    for (const auto& [mark, word] : spelled)
      if (mark == c) name = word;
    out += (out.empty() ? "" : "_") + std::string(name);
  }
  return out;
}

// The same with the case's place in its table, for tables whose inputs
// differ only in punctuation.
inline std::string caseName(std::string_view words, size_t index) {
  return caseName(words) + "_" + std::to_string(index);
}

// A number as a name: "minus2_5" for -2.5, "1e15" for 1e15.
inline std::string numberName(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '-') out += "minus";
    else if (*p == '.') out += '_';
    else if (*p != '+') out += *p;
  }
  return out;
}
inline std::string numberName(long long value) {
  const std::string digits = std::to_string(value);
  return value < 0 ? "minus" + digits.substr(1) : digits;
}
