/*
 * Fills "{name}" fields in a text and formats the serial number and today's date. fillFields scans
 * from left to right and copies plain text through, looking up column names with columnOf.
 * Inserted values aren't scanned again, so a cell holding "{date}" appears literally.
 */
#include "text/text_fields.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace orva {

namespace {

std::string trimmedLower(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  std::string out(s.substr(a, b - a));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The column a field names, or -1.
int columnOf(std::string_view name, const Json& headers) {
  if (!headers.is_array()) return -1;
  // An exact pass over all columns comes first, so "Name" and "name" can both be reached. Among
  // equal headers the leftmost wins.
  for (size_t i = 0; i < headers.size(); ++i)
    if (headers[i].is_string() && headers[i].get_ref<const std::string&>() == name) return int(i);
  const std::string wanted = trimmedLower(name);
  for (size_t i = 0; i < headers.size(); ++i)
    if (headers[i].is_string() && trimmedLower(headers[i].get_ref<const std::string&>()) == wanted) return int(i);
  return -1;
}

}  // namespace

bool hasFields(std::string_view text) {
  // Empty "{}" pairs are skipped. The first other brace settles the answer: if no "}" follows it,
  // none follows a later one.
  for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1))
    if (open + 1 < text.size() && text[open + 1] != '}') return text.find('}', open + 1) != std::string_view::npos;
  return false;
}

std::string serialText(int64_t serial, int64_t digits) {
  const bool negative = serial < 0;
  // The magnitude of INT64_MIN does not fit an int64_t; unsigned arithmetic does.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(serial) : uint64_t(serial);
  std::string number = std::to_string(magnitude);
  digits = std::clamp<int64_t>(digits, 0, 12);
  // With 3 digits, 7 becomes "007", -7 becomes "-007" and 12345 stays whole.
  if (int64_t(number.size()) < digits) number.insert(0, size_t(digits) - number.size(), '0');
  return negative ? "-" + number : number;
}

std::string todayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

std::string fillFields(const std::string& text, const Variables& v, const std::string& date) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    size_t close = text.find('}', open + 1);
    if (close == std::string::npos) break;
    // The field starts at the last brace before its closing one.
    size_t inner = text.rfind('{', close);
    out.append(text, i, inner - i);
    std::string_view name(text.data() + inner + 1, close - inner - 1);
    const std::string key = trimmedLower(name);
    if (name.empty()) {
      out += "{}";
    } else if (key == "serial") {
      out += serialText(v.serial, v.serialDigits);
    } else if (key == "date") {
      out += date;
    } else if (int col = columnOf(name, v.mergeHeaders); col >= 0) {
      const Json& rows = v.mergeRows;
      // A row past the end, a short row or a cell that isn't a string adds nothing.
      if (rows.is_array() && v.row >= 0 && size_t(v.row) < rows.size()) {
        const Json& row = rows[size_t(v.row)];
        if (row.is_array() && size_t(col) < row.size() && row[size_t(col)].is_string())
          out += row[size_t(col)].get_ref<const std::string&>();
      }
    } else {
      out.append(text, inner, close - inner + 1);
    }
    i = close + 1;
  }
  // Copies what follows the last field, including a brace that is never closed.
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace orva
