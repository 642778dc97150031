#include "import/svg_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "command_table.h"
#include "import/colour_parser.h"
#include "import/outline_builder.h"
#include "import/outline_clip.h"

namespace orva {
namespace {

// CSS pixels: 96 to the inch.
constexpr double kMmPerPx = 25.4 / 96.0;
// A "use" chain deeper than this is a loop or an attack, not a drawing.
constexpr int kMaxUseDepth = 32;
// Elements visited (each "use" copy counted again): bounds the work of files
// that multiply empty groups through nested references.
constexpr size_t kMaxVisits = 4'000'000;
// Nesting deeper than any drawing program writes; keeps the walk off the
// end of the stack.
constexpr int kMaxNesting = 512;

// ---- small text helpers -----------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads one number in SVG's compact syntax ("1.5.5" is 1.5 then .5, "1-2" is
// 1 then -2). Returns false at the end or on something that is not a number.
bool readNumber(const char*& p, const char* end, double& out) {
  while (p < end && (isSpace(*p) || *p == ',')) ++p;
  if (p >= end) return false;
  const char* s = p;
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  bool digits = false;
  while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q, digits = true;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q, digits = true;
  }
  if (!digits) return false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e < end && std::isdigit(static_cast<unsigned char>(*e))) {
      q = e;
      while (q < end && std::isdigit(static_cast<unsigned char>(*q))) ++q;
    }
  }
  // strtod needs a terminated text; numbers are short, so copy.
  char buf[64];
  size_t n = std::min<size_t>(size_t(q - s), sizeof buf - 1);
  std::memcpy(buf, s, n);
  buf[n] = 0;
  out = std::strtod(buf, nullptr);
  p = q;
  return std::isfinite(out);
}

bool readFlag(const char*& p, const char* end, bool& out) {
  while (p < end && (isSpace(*p) || *p == ',')) ++p;
  if (p >= end || (*p != '0' && *p != '1')) return false;
  out = *p == '1';
  ++p;
  return true;
}

std::vector<double> numberList(std::string_view text) {
  std::vector<double> out;
  const char* p = text.data();
  const char* end = p + text.size();
  double v;
  while (readNumber(p, end, v)) out.push_back(v);
  return out;
}

// ---- lengths ------------------------------------------------------------------------

enum class Axis { X, Y, Diagonal };

// What relative lengths are measured against: the viewport's size for
// percentages and the element's font size for em and ex.
struct Viewport {
  double width = 0, height = 0;  // user units
  double fontSize = 16;
};

// A length in user units (CSS pixels unless a unit says otherwise); nullopt
// when absent or unreadable.
std::optional<double> length(std::string_view text, const Viewport& vp, Axis axis) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  const char* p = text.data();
  const char* end = p + text.size();
  double v;
  if (!readNumber(p, end, v)) return std::nullopt;
  std::string unit = lowerCase(trim(std::string_view(p, size_t(end - p))));
  if (unit.empty() || unit == "px") return v;
  if (unit == "mm") return v / kMmPerPx;
  if (unit == "cm") return v * 10 / kMmPerPx;
  if (unit == "in") return v * 96;
  if (unit == "pt") return v * 96 / 72;
  if (unit == "pc") return v * 16;
  if (unit == "q") return v * 0.25 / kMmPerPx;
  if (unit == "em") return v * vp.fontSize;
  if (unit == "ex") return v * vp.fontSize / 2;
  if (unit == "%") {
    double ref = axis == Axis::X   ? vp.width
                 : axis == Axis::Y ? vp.height
                                   : std::sqrt((vp.width * vp.width + vp.height * vp.height) / 2);
    return v / 100 * ref;
  }
  return std::nullopt;
}

double lengthOr(const pugi::xml_node& n, const char* attr, const Viewport& vp, Axis axis, double fallback) {
  auto v = length(n.attribute(attr).value(), vp, axis);
  return v ? *v : fallback;
}

// ---- transforms -----------------------------------------------------------------

Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

// One argument of a CSS transform function: a number with its unit, angles
// in degrees and lengths in user units. False for a unit it can't be.
bool cssArgument(std::string_view text, double& out) {
  text = trim(text);
  const char* p = text.data();
  const char* end = p + text.size();
  if (!readNumber(p, end, out)) return false;
  const std::string unit = lowerCase(trim(std::string_view(p, size_t(end - p))));
  if (unit.empty() || unit == "deg") return true;
  if (unit == "rad") out = out * 180 / M_PI;
  else if (unit == "grad") out = out * 0.9;
  else if (unit == "turn") out = out * 360;
  else if (auto l = length(text, Viewport{}, Axis::X)) out = *l;
  else return false;
  return std::isfinite(out);
}

// Reads a transform list; an unreadable part ends the list (as browsers do,
// what came before it stays). `css` reads the style property's form, where
// arguments carry units and are separated by commas.
Affine parseTransform(std::string_view text, bool css = false) {
  Affine m{1, 0, 0, 1, 0, 0};
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (isSpace(text[i]) || text[i] == ',')) ++i;
    size_t nameStart = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    std::string name(text.substr(nameStart, i - nameStart));
    while (i < text.size() && isSpace(text[i])) ++i;
    if (name.empty() || i >= text.size() || text[i] != '(') break;
    size_t close = text.find(')', i);
    if (close == std::string_view::npos) break;
    std::vector<double> a;
    if (css) {
      std::string_view args = text.substr(i + 1, close - i - 1);
      bool readable = true;
      for (size_t at = 0; at <= args.size() && readable;) {
        size_t comma = args.find(',', at);
        if (comma == std::string_view::npos) comma = args.size();
        double v;
        if (!trim(args.substr(at, comma - at)).empty()) {
          readable = cssArgument(args.substr(at, comma - at), v);
          a.push_back(v);
        }
        at = comma + 1;
      }
      if (!readable) break;
      if (name == "translateX") name = "translate", a = {a.empty() ? 0 : a[0], 0};
      else if (name == "translateY") name = "translate", a = {0, a.empty() ? 0 : a[0]};
      else if (name == "scaleX") name = "scale", a = {a.empty() ? 1 : a[0], 1};
      else if (name == "scaleY") name = "scale", a = {1, a.empty() ? 1 : a[0]};
      else if (name == "skew" && !a.empty()) {
        const double ax = a[0], ay = a.size() > 1 ? a[1] : 0;
        a.clear();
        m = compose(m, Affine{1, std::tan(ay * M_PI / 180), std::tan(ax * M_PI / 180), 1, 0, 0});
        i = close + 1;
        continue;
      } else if (name == "rotate") a.resize(std::min<size_t>(a.size(), 1));  // CSS turns about the origin only
    } else {
      a = numberList(text.substr(i + 1, close - i - 1));
    }
    i = close + 1;
    Affine t{1, 0, 0, 1, 0, 0};
    if (name == "matrix" && a.size() == 6) {
      t = {a[0], a[1], a[2], a[3], a[4], a[5]};
    } else if (name == "translate" && !a.empty()) {
      t = translation(a[0], a.size() > 1 ? a[1] : 0);
    } else if (name == "scale" && !a.empty()) {
      t = {a[0], 0, 0, a.size() > 1 ? a[1] : a[0], 0, 0};
    } else if (name == "rotate" && !a.empty()) {
      const double r = a[0] * M_PI / 180, c = std::cos(r), s = std::sin(r);
      t = {c, s, -s, c, 0, 0};
      if (a.size() >= 3) t = compose(translation(a[1], a[2]), compose(t, translation(-a[1], -a[2])));
    } else if (name == "skewX" && !a.empty()) {
      t = {1, 0, std::tan(a[0] * M_PI / 180), 1, 0, 0};
    } else if (name == "skewY" && !a.empty()) {
      t = {1, std::tan(a[0] * M_PI / 180), 0, 1, 0, 0};
    } else {
      break;
    }
    m = compose(m, t);
  }
  return m;
}

// The map from a viewBox to a viewport of `width` × `height`, honouring
// preserveAspectRatio.
Affine viewBoxTransform(const std::vector<double>& vb, double width, double height, std::string_view par) {
  if (vb.size() != 4 || vb[2] <= 0 || vb[3] <= 0) return {1, 0, 0, 1, 0, 0};
  double sx = width / vb[2], sy = height / vb[3];
  std::string p = lowerCase(trim(par));
  if (p.rfind("defer", 0) == 0) p = std::string(trim(std::string_view(p).substr(5)));
  if (p.rfind("none", 0) == 0) return {sx, 0, 0, sy, -vb[0] * sx, -vb[1] * sy};
  const bool slice = p.find("slice") != std::string::npos;
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  double ax = 0.5, ay = 0.5;
  if (p.find("xmin") != std::string::npos) ax = 0;
  if (p.find("xmax") != std::string::npos) ax = 1;
  if (p.find("ymin") != std::string::npos) ay = 0;
  if (p.find("ymax") != std::string::npos) ay = 1;
  const double tx = (width - vb[2] * s) * ax - vb[0] * s, ty = (height - vb[3] * s) * ay - vb[1] * s;
  return {s, 0, 0, s, tx, ty};
}

// ---- style ----------------------------------------------------------------------

// A paint as written: "none", a colour, "currentColor", or a reference
// (gradients and patterns burn as their fallback, else black).
struct Style {
  std::string fill = "#000000";  // "#RRGGBB" or "none"
  std::string stroke = "none";
  double strokeWidth = 1;  // user units
  std::string color = "#000000";
  bool displayed = true;
  bool visible = true;
  // Inherited see-through factors of the two paints (0 hides them).
  double fillOpacity = 1, strokeOpacity = 1;
  double fontSize = 16;  // user units
  // Not inherited: the element's own.
  double opacity = 1;
  std::string transform;        // the CSS property, which beats the attribute
  std::string transformOrigin;  // empty: the origin
  bool clipsOverflow = true;    // for the viewports of svg and symbol
};

using Declarations = std::vector<std::pair<std::string, std::string>>;

void parseDeclarations(std::string_view text, Declarations& out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) semi = text.size();
    std::string_view decl = text.substr(i, semi - i);
    i = semi + 1;
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lowerCase(trim(decl.substr(0, colon)));
    std::string_view value = trim(decl.substr(colon + 1));
    size_t bang = value.find("!important");
    if (bang != std::string_view::npos) value = trim(value.substr(0, bang));
    if (!name.empty()) out.emplace_back(std::move(name), std::string(value));
  }
}

// A style sheet of simple selectors: a type, classes and an id in one compound
// ("path", ".cut", "#logo", "path.cut.red", "*"). Rules with combinators or
// pseudo-classes are skipped rather than guessed.
struct CssRule {
  std::string tag;  // empty: any
  std::string id;
  std::vector<std::string> classes;
  int specificity = 0;
  size_t order = 0;
  Declarations declarations;
};

std::optional<CssRule> parseSelector(std::string_view sel) {
  sel = trim(sel);
  if (sel.empty()) return std::nullopt;
  CssRule r;
  size_t i = 0;
  auto ident = [&](size_t from) {
    size_t j = from;
    while (j < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[j])) || sel[j] == '-' || sel[j] == '_' ||
                              static_cast<unsigned char>(sel[j]) >= 0x80))
      ++j;
    return j;
  };
  if (sel[0] == '*') {
    i = 1;
  } else if (sel[0] != '.' && sel[0] != '#') {
    size_t j = ident(0);
    if (j == 0) return std::nullopt;
    r.tag = std::string(sel.substr(0, j));
    i = j;
    r.specificity += 1;
  }
  while (i < sel.size()) {
    char c = sel[i];
    if (c != '.' && c != '#') return std::nullopt;
    size_t j = ident(i + 1);
    if (j == i + 1) return std::nullopt;
    std::string name(sel.substr(i + 1, j - i - 1));
    if (c == '.') {
      r.classes.push_back(name);
      r.specificity += 100;
    } else {
      r.id = name;
      r.specificity += 10000;
    }
    i = j;
  }
  return r;
}

std::vector<CssRule> parseStyleSheet(std::string_view css, size_t& order) {
  std::vector<CssRule> rules;
  // Comments out first.
  std::string text;
  text.reserve(css.size());
  for (size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      size_t e = css.find("*/", i + 2);
      i = e == std::string_view::npos ? css.size() : e + 2;
    } else {
      text.push_back(css[i++]);
    }
  }
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('{', i);
    if (open == std::string::npos) break;
    std::string_view prelude = trim(std::string_view(text).substr(i, open - i));
    // Find the matching brace (at-rules nest blocks).
    int depth = 1;
    size_t j = open + 1;
    while (j < text.size() && depth > 0) {
      if (text[j] == '{') ++depth;
      if (text[j] == '}') --depth;
      ++j;
    }
    std::string_view body = std::string_view(text).substr(open + 1, (j > open + 1 ? j - 1 : open + 1) - open - 1);
    i = j;
    if (!prelude.empty() && prelude[0] == '@') continue;
    Declarations decls;
    parseDeclarations(body, decls);
    size_t s = 0;
    while (s <= prelude.size()) {
      size_t comma = prelude.find(',', s);
      if (comma == std::string_view::npos) comma = prelude.size();
      if (auto rule = parseSelector(prelude.substr(s, comma - s))) {
        rule->declarations = decls;
        rule->order = order++;
        rules.push_back(std::move(*rule));
      }
      s = comma + 1;
    }
  }
  return rules;
}

bool hasClass(std::string_view classAttr, const std::string& name) {
  size_t i = 0;
  while (i < classAttr.size()) {
    while (i < classAttr.size() && isSpace(classAttr[i])) ++i;
    size_t j = i;
    while (j < classAttr.size() && !isSpace(classAttr[j])) ++j;
    if (classAttr.substr(i, j - i) == name) return true;
    i = j;
  }
  return false;
}

// A font size in user units from its CSS value, relative ones measured by
// the parent's.
double fontSizeOf(std::string_view value, double parentSize) {
  static const std::pair<const char*, double> keywords[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},
                                                            {"medium", 16},  {"large", 18},   {"x-large", 24},
                                                            {"xx-large", 32}};
  const std::string v = lowerCase(trim(value));
  for (const auto& [k, px] : keywords)
    if (v == k) return px;
  if (v == "smaller") return parentSize / 1.2;
  if (v == "larger") return parentSize * 1.2;
  auto l = length(v, Viewport{parentSize, parentSize, parentSize}, Axis::X);
  return l && *l > 0 ? *l : parentSize;
}

// Where `transform-origin` puts the centre of the transform, in user units:
// one or two values, each a length, a percentage of the viewport or a
// keyword.
Point transformOrigin(std::string_view text, const Viewport& vp) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !isSpace(text[j])) ++j;
    if (j > i) parts.push_back(lowerCase(text.substr(i, j - i)));
    i = j;
  }
  if (parts.empty()) return {0, 0};
  auto vertical = [](const std::string& w) { return w == "top" || w == "bottom"; };
  auto horizontal = [](const std::string& w) { return w == "left" || w == "right"; };
  // A lone value names x unless it is a vertical keyword; the other axis is centred.
  std::string xs = "center", ys = "center";
  if (parts.size() == 1) (vertical(parts[0]) ? ys : xs) = parts[0];
  else if (vertical(parts[0]) || horizontal(parts[1])) xs = parts[1], ys = parts[0];
  else xs = parts[0], ys = parts[1];
  auto place = [&](const std::string& w, double size, Axis axis) {
    if (w == "left" || w == "top") return 0.0;
    if (w == "right" || w == "bottom") return size;
    if (w == "center") return size / 2;
    auto l = length(w, vp, axis);
    return l ? *l : 0.0;
  };
  return {place(xs, vp.width, Axis::X), place(ys, vp.height, Axis::Y)};
}

// Whether an element's conditions hold, as a viewer speaking English with no
// extensions judges them: every listed feature counts as supported (today's
// viewers no longer test them), no extension is, and a language list must
// name English.
bool conditionsHold(const pugi::xml_node& n) {
  if (pugi::xml_attribute f = n.attribute("requiredFeatures"); f && trim(f.value()).empty()) return false;
  if (n.attribute("requiredExtensions")) return false;
  if (pugi::xml_attribute l = n.attribute("systemLanguage")) {
    std::string_view list = l.value();
    for (size_t i = 0; i <= list.size();) {
      size_t comma = list.find(',', i);
      if (comma == std::string_view::npos) comma = list.size();
      const std::string tag = lowerCase(trim(list.substr(i, comma - i)));
      if (tag == "en" || tag.rfind("en-", 0) == 0 || tag.rfind("en_", 0) == 0) return true;
      i = comma + 1;
    }
    return false;
  }
  return true;
}

// ---- the reader ---------------------------------------------------------------------

const char* localName(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

class SvgReader {
 public:
  explicit SvgReader(Drawing& out) : out_(out) {}
  void read(const pugi::xml_node& root);

 private:
  void collect(const pugi::xml_node& n);
  Style styleOf(const pugi::xml_node& n, const Style& parent) const;
  void visit(const pugi::xml_node& n, const Affine& ctm, const Style& parent, const Viewport& vp, int useDepth,
             const std::optional<std::pair<double, double>>& useSize = std::nullopt);
  // Draws `n`'s children in a viewport of w × h at `at` (the user units of
  // `ctm`), through its viewBox, clipped to it.
  void viewport(const pugi::xml_node& n, const Affine& ctm, const Style& style, Point at, double w, double h,
                int useDepth);
  void children(const pugi::xml_node& n, const Affine& ctm, const Style& style, const Viewport& vp, int useDepth);
  void shape(const pugi::xml_node& n, const std::string& kind, const Affine& ctm, const Style& style,
             const Viewport& vp);
  void pathData(std::string_view d, OutlineBuilder& b);
  void addOutlines(std::vector<Subpath> subpaths, const Style& style, const Affine& ctm, bool forceClosed);
  void leaveOut(const char* what) { ++out_.leftOut[what]; }

  Drawing& out_;
  PointBudget budget_;
  std::unordered_map<std::string, pugi::xml_node> ids_;
  std::vector<CssRule> rules_;
  std::unordered_set<const void*> activeUses_;
  size_t visits_ = 0;
  size_t unseen_ = 0;  // elements a viewer would not show
  int nesting_ = 0;
  int element_ = 0;
};

void SvgReader::collect(const pugi::xml_node& n) {
  // Iterative walk: a deeply nested file must not exhaust the stack here.
  std::vector<pugi::xml_node> stack{n};
  size_t order = 0;
  while (!stack.empty()) {
    pugi::xml_node e = stack.back();
    stack.pop_back();
    if (e.type() != pugi::node_element) continue;
    if (const char* id = e.attribute("id").value(); *id) ids_.emplace(id, e);
    if (std::strcmp(localName(e), "style") == 0) {
      std::string css;
      for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) css += c.value();
      auto rules = parseStyleSheet(css, order);
      rules_.insert(rules_.end(), std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()));
    }
    for (pugi::xml_node c = e.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
  }
  std::stable_sort(rules_.begin(), rules_.end(), [](const CssRule& a, const CssRule& b) {
    return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
  });
}

Style SvgReader::styleOf(const pugi::xml_node& n, const Style& parent) const {
  Declarations decls;
  static const char* presentation[] = {"fill",           "stroke",     "stroke-width",     "color",
                                       "display",        "visibility", "opacity",          "fill-opacity",
                                       "stroke-opacity", "font-size",  "transform-origin", "overflow"};
  for (const char* a : presentation)
    if (pugi::xml_attribute at = n.attribute(a)) decls.emplace_back(a, at.value());
  if (!rules_.empty()) {
    const char* tag = localName(n);
    const char* id = n.attribute("id").value();
    const char* cls = n.attribute("class").value();
    for (const auto& r : rules_) {
      if (!r.tag.empty() && r.tag != tag) continue;
      if (!r.id.empty() && r.id != id) continue;
      bool ok = true;
      for (const auto& c : r.classes)
        if (!hasClass(cls, c)) {
          ok = false;
          break;
        }
      if (ok) decls.insert(decls.end(), r.declarations.begin(), r.declarations.end());
    }
  }
  if (const char* st = n.attribute("style").value(); *st) parseDeclarations(st, decls);

  Style s = parent;
  // Not inherited.
  s.displayed = true;
  s.opacity = 1;
  s.transform.clear();
  s.transformOrigin.clear();
  s.clipsOverflow = true;
  // The font size first: the other lengths of the element are measured by it.
  for (const auto& [name, value] : decls)
    if (name == "font-size") s.fontSize = fontSizeOf(value, parent.fontSize);
  const Viewport fontFrame{100, 100, s.fontSize};
  auto fraction = [](const std::string& v, double fallback) {
    std::string_view t = trim(v);
    const char* p = t.data();
    double x;
    if (!readNumber(p, t.data() + t.size(), x)) return fallback;
    if (p < t.data() + t.size() && *p == '%') x /= 100;
    return std::clamp(x, 0.0, 1.0);
  };
  auto paint = [&](const std::string& v, std::string& into, const std::string& inherited) {
    std::string lower = lowerCase(trim(v));
    if (lower == "inherit") {
      into = inherited;
    } else if (lower == "none" || lower == "transparent") {
      into = "none";
    } else if (lower == "currentcolor") {
      into = "currentColor";
    } else if (lower.rfind("url(", 0) == 0) {
      size_t close = lower.find(')');
      auto fallback =
          close == std::string::npos ? std::nullopt : parseCssColour(std::string_view(lower).substr(close + 1));
      into = fallback ? *fallback : "#000000";
    } else if (auto c = parseCssColour(lower)) {
      // A colour of no alpha paints nothing.
      into = cssColourAlpha(lower) > 0 ? *c : "none";
    }
  };
  for (const auto& [name, value] : decls) {
    if (name == "fill") paint(value, s.fill, parent.fill);
    else if (name == "stroke") paint(value, s.stroke, parent.stroke);
    else if (name == "color") {
      if (auto c = parseCssColour(value)) s.color = *c;
    } else if (name == "stroke-width") {
      if (auto w = length(value, fontFrame, Axis::Diagonal); w && *w >= 0) s.strokeWidth = *w;
    } else if (name == "display") {
      s.displayed = lowerCase(trim(value)) != "none";
    } else if (name == "visibility") {
      std::string v = lowerCase(trim(value));
      s.visible = !(v == "hidden" || v == "collapse");
    } else if (name == "opacity") {
      s.opacity = fraction(value, 1);
    } else if (name == "fill-opacity") {
      s.fillOpacity = fraction(value, 1);
    } else if (name == "stroke-opacity") {
      s.strokeOpacity = fraction(value, 1);
    } else if (name == "transform") {
      s.transform = value;
    } else if (name == "transform-origin") {
      s.transformOrigin = value;
    } else if (name == "overflow") {
      const std::string v = lowerCase(trim(value));
      s.clipsOverflow = !(v == "visible" || v == "auto");
    }
  }
  return s;
}

void SvgReader::read(const pugi::xml_node& root) {
  collect(root);
  // A drawing meant for another language or for a viewer with extensions
  // shows nothing here.
  if (!conditionsHold(root)) return;
  // The outermost viewport: its size in mm decides the scale of everything.
  Viewport vp;
  std::vector<double> vb = numberList(root.attribute("viewBox").value());
  const bool hasViewBox = vb.size() == 4 && vb[2] > 0 && vb[3] > 0;
  const Viewport fallbackVp{hasViewBox ? vb[2] : 100, hasViewBox ? vb[3] : 100};
  // Sizes below zero stand for "not given"; a size given as zero or less
  // makes a drawing of no area, which shows nothing.
  bool empty = false;
  auto given = [&](const char* attr, Axis axis) {
    std::string_view text = root.attribute(attr).value();
    if (text.find('%') != std::string_view::npos) return -1.0;
    auto v = length(text, fallbackVp, axis);
    if (v && *v <= 0) empty = true;
    return v && *v > 0 ? *v : -1.0;
  };
  double w = given("width", Axis::X), h = given("height", Axis::Y);
  if (empty) return;
  if (hasViewBox) {
    if (w < 0 && h > 0) w = h * vb[2] / vb[3];
    if (h < 0 && w > 0) h = w * vb[3] / vb[2];
    if (w < 0) w = vb[2];
    if (h < 0) h = vb[3];
  }
  Affine toPage{1, 0, 0, 1, 0, 0};
  if (hasViewBox) toPage = viewBoxTransform(vb, w, h, root.attribute("preserveAspectRatio").value());
  if (w > 0 && h > 0) {
    out_.pageWidth = w * kMmPerPx;
    out_.pageHeight = h * kMmPerPx;
    vp = hasViewBox ? Viewport{vb[2], vb[3]} : Viewport{w, h};
  } else {
    vp = Viewport{100, 100};
  }
  // Pixels to millimetres, and the y axis turned to point up from the page's
  // lower edge.
  const Affine toMm{kMmPerPx, 0, 0, -kMmPerPx, 0, out_.pageHeight};
  const Affine ctm = compose(toMm, toPage);
  Style style = styleOf(root, Style{});
  if (!style.displayed || style.opacity <= 0) {
    ++unseen_;
  } else {
    vp.fontSize = style.fontSize;
    children(root, ctm, style, vp, 0);
  }
  if (unseen_)
    out_.notes.push_back("Orva left out " + std::to_string(unseen_) + (unseen_ == 1 ? " element" : " elements") +
                         " that a viewer would not show (hidden or fully see-through).");
}

void SvgReader::children(const pugi::xml_node& n, const Affine& ctm, const Style& style, const Viewport& vp,
                         int useDepth) {
  const bool chooseOne = std::strcmp(localName(n), "switch") == 0;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (!conditionsHold(c)) continue;
    visit(c, ctm, style, vp, useDepth);
    // A switch shows the first child whose conditions hold, and only it.
    if (chooseOne) break;
  }
}

void SvgReader::viewport(const pugi::xml_node& n, const Affine& ctm, const Style& style, Point at, double w, double h,
                         int useDepth) {
  if (w <= 0 || h <= 0) return;
  std::vector<double> vb = numberList(n.attribute("viewBox").value());
  Affine inner = compose(ctm, translation(at.x, at.y));
  Viewport innerVp{w, h, style.fontSize};
  if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
    inner = compose(inner, viewBoxTransform(vb, w, h, n.attribute("preserveAspectRatio").value()));
    innerVp = {vb[2], vb[3], style.fontSize};
  }
  const size_t first = out_.paths.size();
  children(n, inner, style, innerVp, useDepth);
  // What lies outside the viewport is not shown.
  if (style.clipsOverflow) {
    std::vector<Point> window;
    for (Point c : {Point{at.x, at.y}, Point{at.x + w, at.y}, Point{at.x + w, at.y + h}, Point{at.x, at.y + h}})
      window.push_back(transformPoint(ctm, c));
    clipOutlines(out_.paths, first, window);
  }
}

void SvgReader::visit(const pugi::xml_node& n, const Affine& parentCtm, const Style& parent, const Viewport& parentVp,
                      int useDepth, const std::optional<std::pair<double, double>>& useSize) {
  if (++visits_ > kMaxVisits) throw CommandError("This drawing repeats its parts too often for Orva to import it.");
  if (nesting_ >= kMaxNesting) throw CommandError("This drawing nests its groups too deeply for Orva to import it.");
  struct Nest {
    int& n;
    explicit Nest(int& d) : n(d) { ++n; }
    ~Nest() { --n; }
  } nest(nesting_);
  const std::string tag = localName(n);
  static const std::unordered_set<std::string> skipped = {"defs",           "symbol",
                                                          "clipPath",       "mask",
                                                          "pattern",        "marker",
                                                          "linearGradient", "radialGradient",
                                                          "filter",         "metadata",
                                                          "title",          "desc",
                                                          "style",          "script",
                                                          "font",           "font-face",
                                                          "glyph",          "missing-glyph",
                                                          "cursor",         "view",
                                                          "animate",        "animateTransform",
                                                          "animateMotion",  "set",
                                                          "namedview",      "sodipodi:namedview"};
  if (skipped.count(tag)) return;
  if (tag == "text" || tag == "tspan" || tag == "textPath" || tag == "flowRoot") {
    leaveOut("text");
    return;
  }
  if (tag == "image") {
    leaveOut("picture");
    return;
  }
  if (tag == "foreignObject") {
    leaveOut("embedded content");
    return;
  }
  Style style = styleOf(n, parent);
  if (!style.displayed || style.opacity <= 0) {
    ++unseen_;
    return;
  }
  // Lengths of this element are measured by its own font size.
  Viewport vp = parentVp;
  vp.fontSize = style.fontSize;
  Affine ctm = parentCtm;
  const std::string_view transform =
      !style.transform.empty() ? std::string_view(style.transform) : std::string_view(n.attribute("transform").value());
  if (!trim(transform).empty() && lowerCase(trim(transform)) != "none") {
    const Affine t = parseTransform(transform, !style.transform.empty());
    if (!style.transformOrigin.empty()) {
      const Point o = transformOrigin(style.transformOrigin, vp);
      ctm = compose(ctm, compose(translation(o.x, o.y), compose(t, translation(-o.x, -o.y))));
    } else {
      ctm = compose(ctm, t);
    }
  }

  if (tag == "g" || tag == "a" || tag == "switch") {
    children(n, ctm, style, vp, useDepth);
  } else if (tag == "svg") {
    // A nested viewport; a "use" of it sets its size.
    const Point at{lengthOr(n, "x", vp, Axis::X, 0), lengthOr(n, "y", vp, Axis::Y, 0)};
    const double w = useSize ? useSize->first : lengthOr(n, "width", vp, Axis::X, vp.width);
    const double h = useSize ? useSize->second : lengthOr(n, "height", vp, Axis::Y, vp.height);
    viewport(n, ctm, style, at, w, h, useDepth);
  } else if (tag == "use") {
    const char* href = n.attribute("href").value();
    if (!*href) href = n.attribute("xlink:href").value();
    std::string_view ref = trim(href);
    // Only references inside this same file; another file or an address is
    // never opened.
    if (ref.empty() || ref[0] != '#') {
      if (!ref.empty()) leaveOut("outside reference");
      return;
    }
    auto it = ids_.find(std::string(ref.substr(1)));
    if (it == ids_.end()) return;
    pugi::xml_node target = it->second;
    const void* key = target.internal_object();
    if (useDepth >= kMaxUseDepth || activeUses_.count(key)) return;
    // A reference to one of its own ancestors would repeat for ever.
    for (pugi::xml_node a = n.parent(); a; a = a.parent())
      if (a == target) return;
    activeUses_.insert(key);
    const double x = lengthOr(n, "x", vp, Axis::X, 0), y = lengthOr(n, "y", vp, Axis::Y, 0);
    const char* targetTag = localName(target);
    if (std::strcmp(targetTag, "symbol") == 0) {
      const double w = lengthOr(n, "width", vp, Axis::X, vp.width), h = lengthOr(n, "height", vp, Axis::Y, vp.height);
      Style symStyle = styleOf(target, style);
      if (!symStyle.displayed || symStyle.opacity <= 0) ++unseen_;
      else viewport(target, ctm, symStyle, {x, y}, w, h, useDepth + 1);
    } else {
      std::optional<std::pair<double, double>> size;
      if (std::strcmp(targetTag, "svg") == 0) {
        const double tw = lengthOr(target, "width", vp, Axis::X, vp.width);
        const double th = lengthOr(target, "height", vp, Axis::Y, vp.height);
        size = std::make_pair(lengthOr(n, "width", vp, Axis::X, tw), lengthOr(n, "height", vp, Axis::Y, th));
      }
      if (conditionsHold(target)) visit(target, compose(ctm, translation(x, y)), style, vp, useDepth + 1, size);
    }
    activeUses_.erase(key);
  } else if (tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
             tag == "polyline" || tag == "polygon") {
    shape(n, tag, ctm, style, vp);
  }
}

void SvgReader::shape(const pugi::xml_node& n, const std::string& kind, const Affine& ctm, const Style& style,
                      const Viewport& vp) {
  if (!style.visible) {
    ++unseen_;
    return;
  }
  OutlineBuilder b(ctm, budget_);
  bool closedShape = false;
  if (kind == "path") {
    pathData(n.attribute("d").value(), b);
  } else if (kind == "rect") {
    const double x = lengthOr(n, "x", vp, Axis::X, 0), y = lengthOr(n, "y", vp, Axis::Y, 0);
    const double w = lengthOr(n, "width", vp, Axis::X, 0), h = lengthOr(n, "height", vp, Axis::Y, 0);
    if (w <= 0 || h <= 0) return;
    auto rxa = length(n.attribute("rx").value(), vp, Axis::X), rya = length(n.attribute("ry").value(), vp, Axis::Y);
    double rx = rxa ? *rxa : (rya ? *rya : 0), ry = rya ? *rya : rx;
    rx = std::clamp(rx, 0.0, w / 2);
    ry = std::clamp(ry, 0.0, h / 2);
    if (rx > 0 && ry > 0) {
      b.moveTo({x + rx, y});
      b.lineTo({x + w - rx, y});
      b.arcTo(rx, ry, 0, false, true, {x + w, y + ry});
      b.lineTo({x + w, y + h - ry});
      b.arcTo(rx, ry, 0, false, true, {x + w - rx, y + h});
      b.lineTo({x + rx, y + h});
      b.arcTo(rx, ry, 0, false, true, {x, y + h - ry});
      b.lineTo({x, y + ry});
      b.arcTo(rx, ry, 0, false, true, {x + rx, y});
    } else {
      b.moveTo({x, y});
      b.lineTo({x + w, y});
      b.lineTo({x + w, y + h});
      b.lineTo({x, y + h});
    }
    b.close();
    closedShape = true;
  } else if (kind == "circle" || kind == "ellipse") {
    const double cx = lengthOr(n, "cx", vp, Axis::X, 0), cy = lengthOr(n, "cy", vp, Axis::Y, 0);
    double rx, ry;
    if (kind == "circle") {
      rx = ry = lengthOr(n, "r", vp, Axis::Diagonal, 0);
    } else {
      auto rxa = length(n.attribute("rx").value(), vp, Axis::X), rya = length(n.attribute("ry").value(), vp, Axis::Y);
      rx = rxa ? *rxa : (rya ? *rya : 0);
      ry = rya ? *rya : rx;
    }
    if (rx <= 0 || ry <= 0) return;
    b.ellipse({cx, cy}, rx, ry, 0, 0, 2 * M_PI, true);
    b.close();
    closedShape = true;
  } else if (kind == "line") {
    b.moveTo({lengthOr(n, "x1", vp, Axis::X, 0), lengthOr(n, "y1", vp, Axis::Y, 0)});
    b.lineTo({lengthOr(n, "x2", vp, Axis::X, 0), lengthOr(n, "y2", vp, Axis::Y, 0)});
  } else {  // polyline, polygon
    std::vector<double> pts = numberList(n.attribute("points").value());
    if (pts.size() < 4) return;
    b.moveTo({pts[0], pts[1]});
    for (size_t i = 2; i + 1 < pts.size(); i += 2) b.lineTo({pts[i], pts[i + 1]});
    if (kind == "polygon") {
      b.close();
      closedShape = true;
    }
  }
  addOutlines(b.take(), style, ctm, closedShape);
}

void SvgReader::addOutlines(std::vector<Subpath> subpaths, const Style& style, const Affine& ctm, bool forceClosed) {
  auto resolve = [&](const std::string& paint, double opacity) {
    return opacity <= 0 ? std::string("none") : paint == "currentColor" ? style.color : paint;
  };
  const std::string fill = resolve(style.fill, style.fillOpacity);
  // A stroke of width 0 still counts: laser drawings mark hairline cuts so.
  const std::string stroke = resolve(style.stroke, style.strokeOpacity);
  const bool filled = fill != "none", stroked = stroke != "none";
  if (!filled && !stroked) {  // nothing of it shows
    ++unseen_;
    return;
  }
  const int element = element_++;
  // Stroke widths scale with the map; take the mean scale of its two axes.
  const double scale = std::sqrt(std::abs(ctm[0] * ctm[3] - ctm[1] * ctm[2]));
  for (auto& sp : subpaths) {
    DrawnPath p;
    p.points = std::move(sp.points);
    // A filled outline is an area even when its path was left open.
    p.closed = sp.closed || forceClosed || (filled && !stroked && p.points.size() >= 6);
    p.colour = stroked ? stroke : fill;
    p.element = element;
    p.fill = filled ? fill : "";
    p.stroke = stroked ? stroke : "";
    p.strokeWidth = stroked ? style.strokeWidth * scale : 0;
    out_.paths.push_back(std::move(p));
  }
}

void SvgReader::pathData(std::string_view d, OutlineBuilder& b) {
  const char* p = d.data();
  const char* end = p + d.size();
  char cmd = 0;
  Point cur{0, 0}, start{0, 0}, lastCtrl{0, 0};
  char lastCmd = 0;
  auto num = [&](double& v) { return readNumber(p, end, v); };
  while (true) {
    while (p < end && (isSpace(*p) || *p == ',')) ++p;
    if (p >= end) break;
    if (std::isalpha(static_cast<unsigned char>(*p))) {
      cmd = *p++;
      // Path data must begin with a move; anything else ends the path there.
      if (lastCmd == 0 && cmd != 'M' && cmd != 'm') return;
    } else if (cmd == 0) {
      return;  // data must start with a command
    }
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
    const Point base = rel ? cur : Point{0, 0};
    bool ok = true;
    switch (up) {
      case 'M': {
        double x, y;
        if (!(num(x) && num(y))) return;
        cur = {base.x + x, base.y + y};
        start = cur;
        b.moveTo(cur);
        cmd = rel ? 'l' : 'L';  // following pairs are lines
        lastCmd = 'M';
        continue;
      }
      case 'L': {
        double x, y;
        if (!(num(x) && num(y))) return;
        cur = {base.x + x, base.y + y};
        b.lineTo(cur);
        break;
      }
      case 'H': {
        double x;
        if (!num(x)) return;
        cur.x = base.x + x;
        b.lineTo(cur);
        break;
      }
      case 'V': {
        double y;
        if (!num(y)) return;
        cur.y = base.y + y;
        b.lineTo(cur);
        break;
      }
      case 'C': {
        double x1, y1, x2, y2, x, y;
        if (!(num(x1) && num(y1) && num(x2) && num(y2) && num(x) && num(y))) return;
        Point c1{base.x + x1, base.y + y1}, c2{base.x + x2, base.y + y2};
        cur = {base.x + x, base.y + y};
        b.cubicTo(c1, c2, cur);
        lastCtrl = c2;
        break;
      }
      case 'S': {
        double x2, y2, x, y;
        if (!(num(x2) && num(y2) && num(x) && num(y))) return;
        Point c1 = (lastCmd == 'C' || lastCmd == 'S') ? Point{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y} : cur;
        Point c2{base.x + x2, base.y + y2};
        cur = {base.x + x, base.y + y};
        b.cubicTo(c1, c2, cur);
        lastCtrl = c2;
        break;
      }
      case 'Q': {
        double x1, y1, x, y;
        if (!(num(x1) && num(y1) && num(x) && num(y))) return;
        Point c{base.x + x1, base.y + y1};
        cur = {base.x + x, base.y + y};
        b.quadTo(c, cur);
        lastCtrl = c;
        break;
      }
      case 'T': {
        double x, y;
        if (!(num(x) && num(y))) return;
        Point c = (lastCmd == 'Q' || lastCmd == 'T') ? Point{2 * cur.x - lastCtrl.x, 2 * cur.y - lastCtrl.y} : cur;
        cur = {base.x + x, base.y + y};
        b.quadTo(c, cur);
        lastCtrl = c;
        break;
      }
      case 'A': {
        double rx, ry, rot, x, y;
        bool large, sweep;
        if (!(num(rx) && num(ry) && num(rot) && readFlag(p, end, large) && readFlag(p, end, sweep) && num(x) && num(y)))
          return;
        cur = {base.x + x, base.y + y};
        b.arcTo(rx, ry, rot, large, sweep, cur);
        break;
      }
      case 'Z': {
        b.close();
        cur = start;
        lastCmd = 'Z';
        continue;
      }
      default:
        ok = false;
    }
    if (!ok) return;  // an unknown command ends the path, as the standard says
    lastCmd = up;
  }
}

}  // namespace

Drawing readSvg(std::string_view bytes) {
  pugi::xml_document doc;
  // No DOCTYPE processing: entities declared by the file are never expanded.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), options);
  if (!r) throw CommandError(std::string("This SVG file can't be read: ") + r.description() + ".");
  pugi::xml_node root = doc.document_element();
  if (!root || std::strcmp(localName(root), "svg") != 0) throw CommandError("This file is not an SVG drawing.");
  Drawing out;
  SvgReader(out).read(root);
  return out;
}

}  // namespace orva
