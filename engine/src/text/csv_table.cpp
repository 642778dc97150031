/*
 * Turns the bytes of a spreadsheet file into column names and rows of text. The bytes are first
 * brought to UTF-8, then the separator is guessed from the text, and a single pass over the
 * characters splits it into records, minding quotes. Blank records are dropped before the first
 * one left becomes the header and the others the rows. Nothing is kept between calls, and a table
 * without a header or without rows is refused with a CommandError.
 */
#include "text/csv_table.h"

#include <cstdint>

#include "command_table.h"
#include "json.h"

namespace orva {

namespace {

// Expects the byte order mark to be removed already. An odd last byte is dropped.
std::string fromUtf16(std::string_view in, bool bigEndian) {
  std::string out;
  out.reserve(in.size());
  auto unit = [&](size_t i) {
    uint8_t a = uint8_t(in[i]), b = uint8_t(in[i + 1]);
    return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
  };
  for (size_t i = 0; i + 1 < in.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < in.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of 2 skips the low half.
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Half a pair on its own has no character, so it becomes the replacement character.
    appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
  }
  return out;
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    // The number of continuation bytes that must follow the lead byte.
    size_t n = 0;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c < 0xE0) n = 1;
    else if ((c >> 4) == 0xE) n = 2;
    else if (c >= 0xF0 && c < 0xF5) n = 3;
    else return false;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below within
    // the text.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((uint8_t(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Has a result for every byte, so it can serve as the last resort in decode. Bytes without a
// character become 0xFFFD.
std::string fromWindows1252(std::string_view in) {
  // 0x80..0x9F differ from Latin-1; the rest map straight to their code points.
  static const uint16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  for (char ch : in) {
    uint8_t c = uint8_t(ch);
    appendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
  }
  return out;
}

// The marks are tested first because they settle the encoding. The UTF-8 mark is cut off, or it
// would become part of the first column's name. Without a mark, accented Windows text rarely
// passes as UTF-8: an é there is the single byte E9, which would need two continuation bytes.
std::string decode(std::string_view bytes) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE)
    return fromUtf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF)
    return fromUtf16(bytes.substr(2), true);
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
    bytes.remove_prefix(3);
  return validUtf8(bytes) ? std::string(bytes) : fromWindows1252(bytes);
}

// The separator the header line uses most, outside quotes.
char separatorOf(const std::string& text) {
  size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : text) {
    // A doubled quote inside a cell flips this twice and so changes nothing.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      // Lines without a separator, such as blank ones at the top, are passed over until one has
      // been counted.
      if (comma + semicolon + tab) break;
      continue;
    }
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  // A comma wins ties with either of the others, and is the answer for a single column.
  // "Name;Price, EUR;Size" counts two semicolons and one comma, so it gives a semicolon.
  if (tab > comma && tab >= semicolon) return '\t';
  if (semicolon > comma) return ';';
  return ',';
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

}  // namespace

CsvTable parseCsv(std::string_view bytes) {
  const std::string text = decode(bytes);
  const char sep = separatorOf(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, fieldWasQuoted = false;
  // Lines are counted as in the file, including breaks inside cells, so that the error can say
  // where the open quote stands.
  size_t line = 1, quoteLine = 0;

  auto endField = [&] {
    record.push_back(std::move(field));
    // A moved-from string has no promised content, so it is cleared before the next cell.
    field.clear();
    fieldWasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    records.push_back(std::move(record));
    record.clear();
  };

  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes in a quoted cell stand for one: "5"" tiles" reads as 5" tiles.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '\r') {
        // A line break inside a cell is one newline, however the file ends lines.
        field.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++line;
      } else {
        if (c == '\n') ++line;
        field.push_back(c);
      }
    } else if (c == '"' && field.empty() && !fieldWasQuoted) {
      // Only a quote at the very start of a cell opens it. fieldWasQuoted stays set after the
      // closing quote, so a further quote after an empty quoted cell is a plain character.
      quoted = fieldWasQuoted = true;
      quoteLine = line;
    } else if (c == sep) {
      endField();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      endRecord();
    } else {
      // A quote inside an unquoted cell (5" tiles) is just a character.
      field.push_back(c);
    }
  }
  if (quoted)
    throw CommandError("The spreadsheet has a quoted cell that is never closed (it opens on line " +
                       std::to_string(quoteLine) + ").");
  // Takes in a last line that has no line break. After a final line break both are empty and no
  // extra record is made.
  if (!field.empty() || !record.empty()) endRecord();

  // Rows that are blank but for separators (",,,") carry nothing.
  std::vector<std::vector<std::string>> kept;
  for (auto& r : records) {
    bool blank = true;
    for (const auto& f : r)
      if (!trimmed(f).empty()) blank = false;
    if (!blank) kept.push_back(std::move(r));
  }
  if (kept.empty()) throw CommandError("The spreadsheet is empty: its first line should name the columns.");
  CsvTable table;
  // Only the names are trimmed; the cells in the rows keep their spaces.
  for (auto& h : kept.front()) table.headers.push_back(trimmed(h));
  // A trailing separator on the header line names no column.
  while (table.headers.size() > 1 && table.headers.back().empty()) table.headers.pop_back();
  for (size_t i = 1; i < kept.size(); ++i) {
    auto& r = kept[i];
    // Short rows are filled up with empty cells, so every column has a cell in every row. Longer
    // rows keep their extra cells.
    if (r.size() < table.headers.size()) r.resize(table.headers.size());
    table.rows.push_back(std::move(r));
  }
  if (table.rows.empty()) throw CommandError("The spreadsheet has no rows below its header line.");
  return table;
}

}  // namespace orva
