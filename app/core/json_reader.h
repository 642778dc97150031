#pragma once
// A JSON reader for the engine's big replies (design views, prepared burns)
// that gives the same tree as Json::parse, several times faster: numbers go
// through std::from_chars and strings are copied in runs. One list of
// numbers can be tapped off into a packed array instead of the tree.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"

struct JsonTap {
  // The member path of the list: {"ok", "moves"} is root["ok"]["moves"].
  std::vector<std::string> path;
  // Its elements as doubles, what is not a number as 0. The member itself is
  // left out of the tree.
  std::vector<double>* numbers = nullptr;
  bool found = false;
  // Where the list lies when another thread reads it (see findList): the
  // reader steps over it there and leaves `numbers` alone.
  std::optional<std::pair<size_t, size_t>> elsewhere = std::nullopt;
};

// Elements of one list whose text is the same as an element's text of an
// earlier reply are not read again: the reader leaves null in their place and
// names the earlier element, for the caller to put back.
struct JsonReuse {
  std::vector<std::string> path;                // {"ok", "shapes"}
  std::vector<std::string_view> before;         // the earlier elements' texts
  std::vector<std::string_view> spans;          // out: this reply's elements' texts
  std::vector<std::pair<size_t, size_t>> same;  // out: (index now, index before)
};

// Raises std::runtime_error naming the byte offset when the text is not one
// JSON value (with only white space round it) or nests deeper than 512.
Json readJson(std::string_view text, JsonTap* tap = nullptr, JsonReuse* reuse = nullptr);

// Where the list a tap on `path` would take lies in the text, [first, end):
// its opening bracket to just past its closing one, found by a scan that
// builds nothing, so the list can be read on one thread while the rest is
// read on another. `flat`: it holds no list, map or text, so every comma in
// it parts two elements and it can be cut at any of them. Nothing when the
// scan is unsure (an escaped member name, text that is not JSON, no such
// list): then the one-pass reader decides.
struct JsonListSpan {
  size_t first = 0, end = 0;
  bool flat = false;
};
std::optional<JsonListSpan> findList(std::string_view text, const std::vector<std::string>& path);

// Reads the list at `span` (from findList) as a tap would, at the tap's
// nesting depth (its path's length plus one). Raises as readJson does.
void readListNumbers(std::string_view text, const JsonListSpan& span, int depth, std::vector<double>& numbers);

// Reads the elements of a flat list from `from` (just past its opening
// bracket or one of its commas) up to `to` (one of its commas or its closing
// bracket), as a tap would, appending them to `numbers`.
void readFlatListPart(std::string_view text, size_t from, size_t to, std::vector<double>& numbers);
