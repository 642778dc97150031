#pragma once
// A spreadsheet saved as CSV, read for merging into text fields: the first
// line names the columns, every later line is one row.

#include <string>
#include <string_view>
#include <vector>

namespace orva {

struct CsvTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;  // each as long as the headers at least
};

// Reads CSV as spreadsheets write it: fields in double quotes may hold the
// separator, line breaks and doubled quotes; lines end in CR LF, LF or CR.
// The separator is the comma unless the header line holds more semicolons or
// tabs (as European spreadsheets and "Unicode text" exports write). The text
// may be UTF-8 (with or without a byte-order mark), UTF-16 with its mark, or
// Windows-1252 when it is not valid UTF-8. Empty lines are skipped; short rows
// are padded with empty cells.
// Throws CommandError when there is no header line, no row below it, or a
// quoted field is never closed.
CsvTable parseCsv(std::string_view bytes);

}  // namespace orva
