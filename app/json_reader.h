#pragma once
// A JSON reader for the engine's big replies (design views, prepared burns)
// that gives the same tree as Json::parse, several times faster: numbers go
// through std::from_chars and strings are copied in runs. One list of
// numbers can be tapped off into a packed array instead of the tree.

#include <string>
#include <string_view>
#include <vector>

#include "json.h"

struct JsonTap {
  // The member path of the list: {"ok", "moves"} is root["ok"]["moves"].
  std::vector<std::string> path;
  // Its elements as doubles, what is not a number as 0. The member itself is
  // left out of the tree.
  std::vector<double>* numbers = nullptr;
  bool found = false;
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
