/*
 * Turns a document into JSON text and back without holding the whole design as one JSON tree.
 * Writing appends each piece to a single string, and a number that is not finite stops it with an
 * exception. Reading streams the text through a parser that splits off each shape as it ends; the
 * shapes are converted one by one and then joined with the small remaining tree to make the
 * document. The lines text cached in each geometry ties the two writing steps together: it has to
 * be prepared before the text is built on another thread.
 */
#include "doc/design_file.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "command_table.h"

namespace orva {

namespace {

[[noreturn]] void notFinite() { throw CommandError("it holds a number that is not finite"); }

// Walks arrays and objects down to their values. Only floating-point values are tested, since
// integers are always finite.
bool finiteThroughout(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured())
    for (const auto& v : j)
      if (!finiteThroughout(v)) return false;
  return true;
}

// Appends JSON pieces to a string it does not own, which must outlive it. It keeps no track of
// nesting: callers write the brackets and the commas between list items themselves.
class FileText {
 public:
  explicit FileText(std::string& out) : out_(out) {}

  // Adds the text as it is, without escaping or checking, so it must already be valid JSON.
  void put(std::string_view raw) { out_ += raw; }
  void number(double v) {
    if (!std::isfinite(v)) notFinite();
    appendNumber(out_, v);
  }
  void integer(int64_t v) { out_ += std::to_string(v); }
  void text(std::string_view v) { appendString(out_, v); }
  void json(const Json& v) {
    // The whole value is checked before any of it is written.
    if (!finiteThroughout(v)) notFinite();
    out_ += toText(v);
  }
  // `"key":` after a comma (or not, for the first member).
  void key(std::string_view k, bool first = false) {
    if (!first) out_.push_back(',');
    appendString(out_, k);
    out_.push_back(':');
  }
  void numbers(std::initializer_list<std::pair<const char*, double>> members) {
    out_.push_back('{');
    bool first = true;
    for (const auto& [k, v] : members) {
      key(k, first);
      first = false;
      number(v);
    }
    out_.push_back('}');
  }

 private:
  std::string& out_;
};

void writeShape(FileText& w, const Shape& s) {
  w.put("{");
  w.key("id", true);
  w.text(s.id);
  w.key("rev");
  w.text(s.rev);
  w.key("kind");
  w.text(s.kind);
  w.key("name");
  w.text(s.name);
  const Placement& p = s.placement;
  w.key("placement");
  w.numbers({{"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height}, {"rotation", p.rotation}});
  w.key("localSize");
  w.put("[");
  // A shape without geometry still gets both members, with a size of 0 by 0 and an empty list of
  // lines.
  w.number(s.geometry ? s.geometry->width : 0);
  w.put(",");
  w.number(s.geometry ? s.geometry->height : 0);
  w.put("]");
  w.key("lines");
  if (s.geometry) {
    w.put(s.geometry->linesText());
    // The lines go in as ready text that bypasses number(), so this flag takes the place of its
    // check.
    if (!s.geometry->linesFinite) notFinite();
    // Colours are written only if some line has one. Then every line gets an entry, empty for
    // those without, so that positions match the list of lines.
    bool coloured = false;
    for (const auto& l : s.geometry->lines) coloured = coloured || !l.colour.empty();
    if (coloured) {
      w.key("lineColours");
      w.put("[");
      for (size_t i = 0; i < s.geometry->lines.size(); ++i) {
        if (i) w.put(",");
        w.text(s.geometry->lines[i].colour);
      }
      w.put("]");
    }
  } else {
    w.put("[]");
  }
  if (!s.layer.empty()) {
    w.key("layer");
    w.text(s.layer);
  }
  if (!s.group.empty()) {
    w.key("group");
    w.text(s.group);
  }
  if (s.picture) {
    w.key("picture");
    w.put("{");
    w.key("format", true);
    w.text(s.picture->format);
    w.key("pixelWidth");
    w.integer(s.picture->pixelWidth);
    w.key("pixelHeight");
    w.integer(s.picture->pixelHeight);
    w.key("data");
    // Base64 uses no character that JSON escapes, so the quotes can be put round it directly.
    w.put("\"");
    w.put(base64Encode(s.picture->data));
    w.put("\"}");
    w.key("tone");
    w.numbers({{"brightness", s.tone.brightness}, {"contrast", s.tone.contrast}, {"gamma", s.tone.gamma}});
  }
  for (const auto& [k, v] :
       {std::pair<const char*, const Json*>{"text", &s.text}, {"colours", &s.colours}, {"extra", &s.extra}}) {
    if (v->is_null()) continue;
    w.key(k);
    w.json(*v);
  }
  w.put("}");
}

// Builds the tree as nlohmann's own reader does, with two savings for large
// designs. The points of each shape's lines (shapes[i].lines[k].points) come
// as one binary value each: a design holds millions of them, and a JSON
// value apiece made reading and letting go of the tree take longer than
// everything else. And with `onShape`, each shape goes to it as soon as its
// object ends, so the whole tree of a large design never exists at once.
class LeanTree {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;
  // The parsers get false so that they report errors through return values instead of throwing.
  // The root is filled by reference and must outlive this object.
  LeanTree(Json& root, std::function<void(Json&&)> onShape) : dom_(root, false), onShape_(std::move(onShape)) {}

  // Inside a points list, anything but a number only marks the list as failed; parsing goes on.
  bool null() { return points_ ? bad() : target().null(); }
  bool boolean(bool v) { return points_ ? bad() : target().boolean(v); }
  bool number_integer(Json::number_integer_t v) { return points_ ? take(double(v)) : target().number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return points_ ? take(double(v)) : target().number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& text) {
    return points_ ? take(v) : target().number_float(v, text);
  }
  bool string(std::string& v) { return points_ ? bad() : target().string(v); }
  bool binary(Json::binary_t& v) { return points_ ? bad() : target().binary(v); }
  bool start_object(std::size_t n) {
    if (points_) return nest();
    // Two open containers, the second under "shapes", mean that an element of the shapes list
    // starts here. From now on target() sends events to a tree of its own.
    if (onShape_ && open_.size() == 2 && open_[1] == "shapes") {
      shape_ = Json();
      shapeDom_.emplace(shape_, false);
    }
    open_.push_back(pendingKey_);
    // Cleared so that elements of a list, which have no key, are not recorded under the key of
    // something before them.
    pendingKey_.clear();
    return target().start_object(n);
  }
  bool key(std::string& k) {
    if (points_) return true;
    pendingKey_ = k;
    return target().key(k);
  }
  bool end_object() {
    if (points_) return unnest();
    open_.pop_back();
    pendingKey_.clear();
    const bool ok = target().end_object();
    // Back at two open containers, the shape has just ended. Its parser refers to shape_, so it is
    // dropped before the shape is handed over.
    if (shapeDom_ && open_.size() == 2) {
      shapeDom_.reset();
      onShape_(std::move(shape_));
      shape_ = Json();
    }
    return ok;
  }
  bool start_array(std::size_t n) {
    if (points_) return nest();
    // For a points list in the first line of a shape, open_ holds "", "shapes", "", "lines", "".
    // The same key anywhere else is read as ordinary JSON.
    if (pendingKey_ == "points" && inPolyline()) {
      points_ = true;
      depth_ = 0;
      numbers_.clear();
      failed_ = false;
      pendingKey_.clear();
      return true;
    }
    open_.push_back(pendingKey_);
    pendingKey_.clear();
    return target().start_array(n);
  }
  bool end_array() {
    if (!points_) {
      open_.pop_back();
      pendingKey_.clear();
      return target().end_array();
    }
    // Closes a list nested inside the points; the points list itself ends only at depth zero.
    if (depth_ > 0) return unnest();
    points_ = false;
    if (failed_) {
      // A failed list becomes a string, so its type tells it apart from a good one and no partial
      // set of numbers gets through.
      std::string marker = "not numbers";
      return target().string(marker);
    }
    // The doubles are stored in the machine's own byte order, for use in memory only: [1, 2]
    // becomes 16 bytes. The copy is skipped for an empty list, whose data pointer may be null.
    Json::binary_t bytes(std::vector<uint8_t>(numbers_.size() * sizeof(double)));
    if (!numbers_.empty()) std::memcpy(bytes.data(), numbers_.data(), bytes.size());
    return target().binary(bytes);
  }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    // Goes to the main parser even in the middle of a shape, because is_errored() asks only that
    // one.
    return dom_.parse_error(at, token, e);
  }
  bool is_errored() const { return dom_.is_errored(); }

 private:
  Dom& target() { return shapeDom_ ? *shapeDom_ : dom_; }
  // root object → "shapes" list → a shape → "lines" list → a polyline
  bool inPolyline() const { return open_.size() == 5 && open_[1] == "shapes" && open_[3] == "lines"; }
  bool take(double v) {
    // Numbers in nested containers are dropped; nest() has already marked the list as failed.
    if (depth_ == 0) numbers_.push_back(v);
    return true;
  }
  bool bad() {
    failed_ = true;
    return true;
  }
  bool nest() {
    failed_ = true;
    ++depth_;
    return true;
  }
  bool unnest() {
    --depth_;
    return true;
  }

  Dom dom_;
  std::function<void(Json&&)> onShape_;
  Json shape_;                     // the shape being read, with onShape
  std::optional<Dom> shapeDom_;    // set while a shape is read
  std::vector<std::string> open_;  // the key (or "") each open container was opened under
  std::string pendingKey_;
  bool points_ = false, failed_ = false;
  int depth_ = 0;  // containers open inside a "points" list (never valid)
  std::vector<double> numbers_;
};

// The tree of the design file's text, without its shapes, which go to
// `onShape` one by one; a discarded value when the text is not JSON.
Json parse(std::string_view text, std::function<void(Json&&)> onShape) {
  Json root;
  LeanTree tree(root, std::move(onShape));
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &tree, Json::input_format_t::json, false);
  if (!parsed || tree.is_errored()) return Json(Json::value_t::discarded);
  return root;
}

}  // namespace

std::optional<Document> readDesignFile(std::string_view text, Reach reach) {
  ShapesRead read;
  Json tree = parse(text, [&read](Json&& shape) {
    // Keeps the first failure and ignores the shapes after it. The exception is stored rather than
    // thrown through the parser, and travels on with the shapes read.
    if (read.failure) return;
    try {
      read.shapes.push_back(shapeFromFileJson(shape));
    } catch (...) {
      read.failure = std::current_exception();
    }
  });
  // Tested before any stored failure is passed on, so text that is not JSON gives nothing even if
  // a shape had failed earlier.
  if (tree.is_discarded()) return std::nullopt;
  return documentFromFileJson(tree, reach, &read);
}

void prepareDesignFile(const Document& doc) {
  for (const auto& s : doc.shapes)
    if (s->geometry) s->geometry->linesText();
}

std::string designFileText(const Document& d) {
  // An estimate that spares the string repeated growth; too low a figure costs time, not
  // correctness. Base64 makes four characters of three bytes, so a picture of 1000 bytes needs 333
  // * 4 + 4 = 1336.
  size_t room = 4096;
  for (const auto& s : d.shapes) {
    room += 512;
    if (s->geometry) room += s->geometry->linesJson.size();
    if (s->picture) room += s->picture->data.size() / 3 * 4 + 4;
  }
  // Local until the end, so an exception on the way leaves the caller without half a file.
  std::string out;
  out.reserve(room);
  FileText w(out);
  w.put("{");
  w.key("orvaDesign", true);
  w.integer(kDesignFileVersion);
  w.key("bed");
  w.numbers({{"width", d.bed.width}, {"height", d.bed.height}, {"maxPower", d.bed.maxPower}});
  w.key("layers");
  w.put("[");
  for (size_t i = 0; i < d.layers.size(); ++i) {
    if (i) w.put(",");
    w.json(toJson(d.layers[i]));
  }
  w.put("]");
  w.key("currentLayer");
  w.text(d.currentLayer);
  w.key("shapes");
  w.put("[");
  for (size_t i = 0; i < d.shapes.size(); ++i) {
    if (i) w.put(",");
    writeShape(w, *d.shapes[i]);
  }
  w.put("]");
  w.key("selection");
  w.put("[");
  for (size_t i = 0; i < d.selection.size(); ++i) {
    if (i) w.put(",");
    w.text(d.selection[i]);
  }
  w.put("]");
  w.key("origin");
  w.put("{");
  w.key("mode", true);
  w.text(d.origin.mode);
  w.key("anchor");
  w.text(d.origin.anchor);
  w.put("}");
  const Variables& v = d.variables;
  w.key("variables");
  w.put("{");
  w.key("serial", true);
  w.integer(v.serial);
  w.key("serialStep");
  w.integer(v.serialStep);
  w.key("serialDigits");
  w.integer(v.serialDigits);
  w.key("row");
  w.integer(v.row);
  w.key("mergeRows");
  // Merge data is free-form JSON, so it takes the route that searches the whole value for numbers
  // that are not finite.
  w.json(v.mergeRows);
  w.key("mergeHeaders");
  w.json(v.mergeHeaders);
  w.key("mergeName");
  w.json(v.mergeName);
  w.put("}");
  w.key("selectMany");
  w.put(d.selectMany ? "true" : "false");
  w.key("nextId");
  w.put(std::to_string(d.nextId));
  w.key("nextRev");
  w.put(std::to_string(d.nextRev));
  w.put("}");
  return out;
}

}  // namespace orva
