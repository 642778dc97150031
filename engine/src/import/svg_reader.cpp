#include "import/svg_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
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
#include "text/font_library.h"
#include "text/text_layout.h"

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
  out = finiteOrRefuse(std::strtod(buf, nullptr));
  p = q;
  return true;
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
      } else if (name == "rotate" && a.size() > 1) {
        a.erase(a.begin() + 1, a.end());  // CSS turns about the origin only
      }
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
  std::string fillRef;           // "url(#id)" as written when the fill is a paint server, else empty
  std::string stroke = "none";
  double strokeWidth = 1;  // user units
  std::string color = "#000000";
  bool displayed = true;
  bool visible = true;
  // Inherited see-through factors of the two paints (0 hides them).
  double fillOpacity = 1, strokeOpacity = 1;
  double fontSize = 16;                              // user units
  std::string dashArray = "none", dashOffset = "0";  // as written
  std::string fontFamily;                            // as written: a list, most wanted first
  std::string textAnchor = "start";
  int fontWeight = 400;      // CSS weight
  bool clipEvenOdd = false;  // clip-rule, for the shapes of a clip path
  // Not inherited: the element's own.
  double opacity = 1;
  std::string transform;        // the CSS property, which beats the attribute
  std::string transformOrigin;  // empty: the origin
  bool clipsOverflow = true;    // for the viewports of svg and symbol
  std::string clipPath, mask;   // "url(#id)" as written, or empty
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

// ---- dashes -------------------------------------------------------------------------

// The dash lengths of a stroke in mm, dash and gap after gap, or empty for a
// solid line (none, or a list that can't be drawn: a negative length, all
// zero). `offset` gets the dash offset in mm.
std::vector<double> dashPattern(const Style& style, const Viewport& vp, double scale, double& offset) {
  const std::string text = lowerCase(trim(style.dashArray));
  offset = 0;
  if (text.empty() || text == "none") return {};
  std::vector<double> out;
  double total = 0;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && (isSpace(text[i]) || text[i] == ',')) ++i;
    size_t j = i;
    while (j < text.size() && !isSpace(text[j]) && text[j] != ',') ++j;
    if (j == i) break;
    auto v = length(std::string_view(text).substr(i, j - i), vp, Axis::Diagonal);
    if (!v || *v < 0) return {};
    out.push_back(*v * scale);
    total += out.back();
    i = j;
  }
  if (out.empty() || !(total > 0) || !std::isfinite(total)) return {};
  if (out.size() % 2) {  // an odd list is repeated
    const std::vector<double> once = out;
    out.insert(out.end(), once.begin(), once.end());
  }
  if (auto o = length(style.dashOffset, vp, Axis::Diagonal)) offset = *o * scale;
  return out;
}

// The dashes of a polyline (flat, mm) under `pattern`, starting `offset`
// into it. Each dash's points are charged to `budget`.
std::vector<std::vector<double>> dashesAlong(const std::vector<double>& pts, bool closed,
                                             const std::vector<double>& pattern, double offset, PointBudget& budget) {
  std::vector<std::vector<double>> dashes;
  const size_t n = pts.size() / 2;
  if (n < 2) return dashes;
  double total = 0;
  for (double d : pattern) total += d;
  double phase = std::fmod(offset, total);
  if (phase < 0) phase += total;
  size_t k = 0;
  while (phase >= pattern[k]) {
    phase -= pattern[k];
    k = (k + 1) % pattern.size();
  }
  double left = pattern[k] - phase;  // of the current dash or gap
  bool on = k % 2 == 0;
  std::vector<double> dash;
  auto add = [&](double x, double y) {
    if (dash.size() >= 2 && dash[dash.size() - 2] == x && dash.back() == y) return;
    dash.push_back(x);
    dash.push_back(y);
    budget.spend(1);
  };
  if (on) add(pts[0], pts[1]);
  const size_t segments = closed ? n : n - 1;
  for (size_t s = 0; s < segments; ++s) {
    const double ax = pts[2 * s], ay = pts[2 * s + 1];
    const double bx = pts[2 * ((s + 1) % n)], by = pts[2 * ((s + 1) % n) + 1];
    const double len = std::hypot(bx - ax, by - ay);
    double at = 0;
    while (len - at > left) {
      at += left;
      const double t = at / len;
      const double x = ax + (bx - ax) * t, y = ay + (by - ay) * t;
      if (on) {
        add(x, y);
        if (dash.size() >= 4) dashes.push_back(std::move(dash));
        dash.clear();
      }
      k = (k + 1) % pattern.size();
      left = pattern[k];
      on = !on;
      if (on) add(x, y);
    }
    left -= len - at;
    if (on) add(bx, by);
  }
  if (on && dash.size() >= 4) dashes.push_back(std::move(dash));
  return dashes;
}

// ---- the reader ---------------------------------------------------------------------

const char* localName(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Whether an element is of a kind that draws something when shown.
bool rendersByKind(const pugi::xml_node& n) {
  static const std::unordered_set<std::string> kinds = {"g",       "svg",   "path",     "rect",          "circle",
                                                        "ellipse", "line",  "polyline", "polygon",       "use",
                                                        "text",    "image", "switch",   "foreignObject", "a"};
  return kinds.count(localName(n)) != 0;
}

// ---- gradients in masks ---------------------------------------------------------------

// A mask is followed as a laser can follow it: where it lets half or more
// of the content through, the content burns; elsewhere it doesn't.

// A colour stop: where on the gradient (0 to 1), and its colour's
// luminance and alpha.
struct GradientStop {
  double offset = 0, luminance = 0, alpha = 1;
};

struct Gradient {
  bool radial = false;
  bool userSpace = false;  // else the painted shape's bounding box is the unit square
  Affine transform{1, 0, 0, 1, 0, 0};
  int spread = 0;                                          // 0 pad, 1 reflect, 2 repeat
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;                   // linear
  double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;  // radial
  std::vector<GradientStop> stops;
};

// How bright a colour "#RRGGBB" counts in a luminance mask.
double luminanceOf(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return 0;
  auto channel = [&](int i) {
    return double(std::strtol(hex.substr(size_t(1 + 2 * i), 2).c_str(), nullptr, 16)) / 255;
  };
  return 0.2125 * channel(0) + 0.7154 * channel(1) + 0.0721 * channel(2);
}

// A number or a percentage as a fraction ("50%" and "0.5" alike).
std::optional<double> fractionOf(std::string_view text) {
  text = trim(text);
  const char* p = text.data();
  double v;
  if (!readNumber(p, text.data() + text.size(), v)) return std::nullopt;
  return p < text.data() + text.size() && *p == '%' ? v / 100 : v;
}

std::optional<Affine> inverseOf(const Affine& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return std::nullopt;
  return Affine{m[3] / det,
                -m[1] / det,
                -m[2] / det,
                m[0] / det,
                (m[2] * m[5] - m[3] * m[4]) / det,
                (m[1] * m[4] - m[0] * m[5]) / det};
}

// A gradient as its element and those it refers to say it, nearest first;
// nullopt when `start` is no gradient.
std::optional<Gradient> gradientOf(const pugi::xml_node& start,
                                   const std::unordered_map<std::string, pugi::xml_node>& ids, const Viewport& vp) {
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node g = start; g && chain.size() < 16;) {
    if (std::find(chain.begin(), chain.end(), g) != chain.end()) break;
    const std::string tag = localName(g);
    if (tag != "linearGradient" && tag != "radialGradient") break;
    chain.push_back(g);
    const char* href = g.attribute("href").value();
    if (!*href) href = g.attribute("xlink:href").value();
    const std::string_view ref = trim(href);
    auto it = ref.size() > 1 && ref[0] == '#' ? ids.find(std::string(ref.substr(1))) : ids.end();
    g = it == ids.end() ? pugi::xml_node() : it->second;
  }
  if (chain.empty()) return std::nullopt;
  auto attr = [&](const char* name) -> const char* {
    for (const auto& g : chain)
      if (pugi::xml_attribute a = g.attribute(name)) return a.value();
    return nullptr;
  };
  Gradient gr;
  gr.radial = std::strcmp(localName(start), "radialGradient") == 0;
  if (const char* u = attr("gradientUnits")) gr.userSpace = lowerCase(trim(u)) == "userspaceonuse";
  if (const char* t = attr("gradientTransform")) gr.transform = parseTransform(t, false);
  if (const char* sp = attr("spreadMethod")) {
    const std::string v = lowerCase(trim(sp));
    gr.spread = v == "reflect" ? 1 : v == "repeat" ? 2 : 0;
  }
  const double w = gr.userSpace ? vp.width : 1, h = gr.userSpace ? vp.height : 1;
  const double diagonal = gr.userSpace ? std::sqrt((w * w + h * h) / 2) : 1;
  auto coord = [&](const char* name, double fallback, Axis axis) {
    const char* v = attr(name);
    if (!v) return fallback;
    const std::optional<double> c = gr.userSpace ? length(v, vp, axis) : fractionOf(v);
    return c ? *c : fallback;
  };
  if (gr.radial) {
    gr.cx = coord("cx", 0.5 * w, Axis::X);
    gr.cy = coord("cy", 0.5 * h, Axis::Y);
    gr.r = coord("r", 0.5 * diagonal, Axis::Diagonal);
    gr.fx = coord("fx", gr.cx, Axis::X);
    gr.fy = coord("fy", gr.cy, Axis::Y);
  } else {
    gr.x1 = coord("x1", 0, Axis::X);
    gr.y1 = coord("y1", 0, Axis::Y);
    gr.x2 = coord("x2", w, Axis::X);
    gr.y2 = coord("y2", 0, Axis::Y);
  }
  // The stops of the first gradient of the chain that has any.
  for (const auto& g : chain) {
    for (pugi::xml_node c = g.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || std::strcmp(localName(c), "stop") != 0) continue;
      GradientStop stop;
      const std::optional<double> offset = fractionOf(c.attribute("offset").value());
      stop.offset = std::clamp(offset.value_or(0), 0.0, 1.0);
      if (!gr.stops.empty()) stop.offset = std::max(stop.offset, gr.stops.back().offset);
      Declarations decls;
      for (const char* a : {"stop-color", "stop-opacity"})
        if (pugi::xml_attribute at = c.attribute(a)) decls.emplace_back(a, at.value());
      if (const char* st = c.attribute("style").value(); *st) parseDeclarations(st, decls);
      std::string colour = "#000000";
      double alpha = 1, opacity = 1;
      for (const auto& [name, value] : decls) {
        if (name == "stop-color") {
          if (auto col = parseCssColour(value)) colour = *col, alpha = cssColourAlpha(value);
        } else if (name == "stop-opacity") {
          if (auto f = fractionOf(value)) opacity = std::clamp(*f, 0.0, 1.0);
        }
      }
      stop.luminance = luminanceOf(colour);
      stop.alpha = alpha * opacity;
      gr.stops.push_back(stop);
    }
    if (!gr.stops.empty()) break;
  }
  return gr;
}

// The luminance and alpha the stops give at `u` (0 to 1), each interpolated
// from the stops on either side.
std::pair<double, double> stopValue(const std::vector<GradientStop>& stops, double u) {
  if (u <= stops.front().offset) return {stops.front().luminance, stops.front().alpha};
  // The first stop past u; stops sharing an offset make a hard edge there.
  const auto next = std::upper_bound(stops.begin(), stops.end(), u,
                                     [](double v, const GradientStop& stop) { return v < stop.offset; });
  if (next == stops.end()) return {stops.back().luminance, stops.back().alpha};
  const GradientStop &a = *(next - 1), &b = *next;
  const double t = (u - a.offset) / (b.offset - a.offset);
  return {a.luminance + (b.luminance - a.luminance) * t, a.alpha + (b.alpha - a.alpha) * t};
}

using Intervals = std::vector<std::pair<double, double>>;
// Whether a mask's colour (luminance, alpha) lets its content through.
using MaskTest = std::function<bool(double, double)>;

// The stretches of 0..1 where the stops pass `test`, their ends found to a
// billionth.
Intervals passingStretches(const std::vector<GradientStop>& stops, const MaskTest& test) {
  constexpr int kSamples = 1024;
  auto passes = [&](double u) {
    const auto [lum, alpha] = stopValue(stops, u);
    return test(lum, alpha);
  };
  Intervals out;
  bool was = passes(0);
  double start = 0;
  for (int i = 1; i <= kSamples; ++i) {
    const double u = double(i) / kSamples;
    const bool is = passes(u);
    if (is == was) continue;
    double lo = double(i - 1) / kSamples, hi = u;
    for (int k = 0; k < 30; ++k) {
      const double mid = (lo + hi) / 2;
      (passes(mid) == was ? lo : hi) = mid;
    }
    const double edge = (lo + hi) / 2;
    if (was) out.push_back({start, edge});
    else start = edge;
    was = is;
  }
  if (was) out.push_back({start, 1});
  return out;
}

// The stretches of `tmin`..`tmax` along the gradient that pass, repeated as
// its spread method repeats them. Empty with `tooMany` set when a repeating
// gradient would cut the shape into more bands than any drawing needs.
constexpr double kMaxGradientBands = 4096;
// Dark shapes in one mask, each hiding again what came before it.
constexpr int kMaxMaskCuts = 2000;
Intervals spreadOver(const Intervals& unit, int spread, double tmin, double tmax, bool& tooMany) {
  Intervals out;
  auto add = [&](double a, double b) {
    a = std::max(a, tmin), b = std::min(b, tmax);
    if (!(b > a)) return;
    if (!out.empty() && a <= out.back().second) out.back().second = std::max(out.back().second, b);
    else out.push_back({a, b});
  };
  if (spread == 0) {
    // Padded: before the start and past the end, the end stops go on.
    for (const auto& [a, b] : unit) add(a <= 0 ? tmin : a, b >= 1 ? tmax : b);
    return out;
  }
  const double first = std::floor(tmin), last = std::floor(tmax);
  if (!(last - first < kMaxGradientBands / std::max<size_t>(1, unit.size()))) {
    tooMany = true;
    return {};
  }
  for (double k = first; k <= last; ++k) {
    if (spread == 1 && std::fmod(std::abs(k), 2) == 1) {
      for (auto it = unit.rbegin(); it != unit.rend(); ++it) add(k + 1 - it->second, k + 1 - it->first);
    } else {
      for (const auto& [a, b] : unit) add(k + a, k + b);
    }
  }
  return out;
}

using Rings = std::vector<std::vector<Point>>;

// The part of `area` (rings in mm) where a gradient, laid on it through
// `toMm` (gradient space to mm), passes `test`; nullopt where the engine
// can't follow the gradient (a focus away from the centre, too many bands).
std::optional<Rings> gradientArea(const Gradient& g, const Affine& toMm, const Rings& area, const MaskTest& test) {
  if (area.empty()) return Rings{};
  const GradientStop& last = g.stops.back();
  const bool radial = g.radial;
  const double dx = g.x2 - g.x1, dy = g.y2 - g.y1, length2 = dx * dx + dy * dy;
  // A gradient of no length or no radius paints its last stop all over.
  if (radial ? !(g.r > 0) : !(length2 > 0)) return test(last.luminance, last.alpha) ? area : Rings{};
  if (!std::isfinite(length2) || !std::isfinite(g.r)) return std::nullopt;
  if (radial && std::hypot(g.fx - g.cx, g.fy - g.cy) > 1e-9 * g.r) return std::nullopt;
  const std::optional<Affine> fromMm = inverseOf(toMm);
  if (!fromMm) return std::nullopt;
  // How far along the gradient the area reaches.
  const double length = std::sqrt(length2);
  double tmin = INFINITY, tmax = -INFINITY, smin = INFINITY, smax = -INFINITY;
  for (const auto& ring : area)
    for (Point p : ring) {
      const Point q = transformPoint(*fromMm, p);
      double t, side = 0;
      if (radial) {
        t = std::hypot(q.x - g.cx, q.y - g.cy) / g.r;
      } else {
        t = ((q.x - g.x1) * dx + (q.y - g.y1) * dy) / length2;
        side = ((q.y - g.y1) * dx - (q.x - g.x1) * dy) / length;
      }
      tmin = std::min(tmin, t), tmax = std::max(tmax, t), smin = std::min(smin, side), smax = std::max(smax, side);
    }
  if (!std::isfinite(tmax - tmin) || !std::isfinite(smax - smin)) return std::nullopt;
  // A margin, so no sliver of the area is left between a band's edge and its own.
  const double tm = 0.01 * (tmax - tmin) + 1e-9, sm = 0.01 * (smax - smin) + 1e-9;
  tmin = radial ? 0 : tmin - tm, tmax += tm, smin -= sm, smax += sm;
  bool tooMany = false;
  const Intervals bands = spreadOver(passingStretches(g.stops, test), g.spread, tmin, tmax, tooMany);
  if (tooMany) return std::nullopt;
  Rings lit;
  auto circle = [&](double radius) {
    constexpr int kSides = 256;
    std::vector<Point> ring;
    for (int i = 0; i < kSides; ++i) {
      const double a = 2 * M_PI * i / kSides;
      ring.push_back(transformPoint(toMm, {g.cx + radius * std::cos(a), g.cy + radius * std::sin(a)}));
    }
    return ring;
  };
  for (const auto& [ta, tb] : bands) {
    if (radial) {
      Rings disc{circle(tb * g.r)};
      if (ta > 0) disc = combineAreas(disc, Rings{circle(ta * g.r)}, AreaOp::Difference);
      for (auto& ring : disc) lit.push_back(std::move(ring));
    } else {
      auto at = [&](double t, double side) {
        return transformPoint(toMm, {g.x1 + t * dx - side * dy / length, g.y1 + t * dy + side * dx / length});
      };
      lit.push_back({at(ta, smin), at(tb, smin), at(tb, smax), at(ta, smax)});
    }
  }
  return combineAreas(area, lit, AreaOp::Intersection);
}

struct TextContent;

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
  void draw(const pugi::xml_node& n, const std::string& tag, const Affine& ctm, const Style& style, const Viewport& vp,
            int useDepth, const std::optional<std::pair<double, double>>& useSize);
  void shape(const pugi::xml_node& n, const std::string& kind, const Affine& ctm, const Style& style,
             const Viewport& vp);
  // The outlines of a basic shape or path in mm; `closedShape` tells the
  // kinds that are closed whatever their data says.
  std::vector<Subpath> geometry(const pugi::xml_node& n, const std::string& kind, const Affine& ctm, const Viewport& vp,
                                bool& closedShape);
  // Cuts what paths[first...] an element drew to its clip path and its mask.
  void cutToClipAndMask(const Affine& ctm, const Style& style, const Viewport& vp, size_t first);
  // The area a clip path or a mask lets through, in mm. False for a mask
  // that does more than let areas through whole (fades, gradients,
  // pictures): the engine can't follow it.
  bool regionOf(const pugi::xml_node& holder, bool isMask, const Affine& ctm, const Viewport& vp, size_t first,
                std::vector<std::vector<Point>>& region, bool& evenOdd);
  // The element of `kind` (any, when null) that "url(#id)" names, or none.
  pugi::xml_node referenced(std::string_view url, const char* kind) const;
  // A text laid out in its font as outlines; left out, and counted, when
  // none of its fonts is on this machine or it runs along a path.
  void text(const pugi::xml_node& n, const Affine& ctm, const Style& style, const Viewport& vp);
  void collectText(const pugi::xml_node& n, const Style& style, TextContent& out, int depth);
  void pathData(std::string_view d, OutlineBuilder& b);
  void addOutlines(std::vector<Subpath> subpaths, const Style& style, const Affine& ctm, bool forceClosed,
                   const Viewport& vp);
  void leaveOut(const char* what) { ++out_.leftOut[what]; }

  Drawing& out_;
  PointBudget budget_;
  std::unordered_map<std::string, pugi::xml_node> ids_;
  std::vector<CssRule> rules_;
  std::unordered_set<const void*> activeUses_;
  size_t visits_ = 0;
  size_t unseen_ = 0;  // elements a viewer would not show
  size_t masked_ = 0;  // elements left out for a mask the engine can't follow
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
  static const char* presentation[] = {"fill",
                                       "stroke",
                                       "stroke-width",
                                       "color",
                                       "display",
                                       "visibility",
                                       "opacity",
                                       "fill-opacity",
                                       "stroke-opacity",
                                       "font-size",
                                       "transform-origin",
                                       "overflow",
                                       "clip-path",
                                       "mask",
                                       "clip-rule",
                                       "stroke-dasharray",
                                       "stroke-dashoffset",
                                       "font-family",
                                       "font-weight",
                                       "text-anchor"};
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
  s.clipPath.clear();
  s.mask.clear();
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
  // False for a value that isn't a paint (the inherited one stays).
  auto paint = [&](const std::string& v, std::string& into, const std::string& inherited) {
    std::string lower = lowerCase(trim(v));
    if (lower == "inherit") {
      into = inherited;
    } else if (lower == "none" || lower == "transparent") {
      into = "none";
    } else if (lower == "currentcolor") {
      into = "currentColor";
    } else if (lower == "context-fill" || lower == "context-stroke") {
      // Only a marker has a context to take its paint from; markers are not
      // drawn, so anywhere else these paint nothing.
      into = "none";
    } else if (lower.rfind("url(", 0) == 0) {
      size_t close = lower.find(')');
      auto fallback =
          close == std::string::npos ? std::nullopt : parseCssColour(std::string_view(lower).substr(close + 1));
      into = fallback ? *fallback : "#000000";
    } else if (auto c = parseCssColour(lower)) {
      // A colour of no alpha paints nothing.
      into = cssColourAlpha(lower) > 0 ? *c : "none";
    } else {
      return false;
    }
    return true;
  };
  for (const auto& [name, value] : decls) {
    if (name == "fill") {
      if (paint(value, s.fill, parent.fill)) {
        const std::string lower = lowerCase(trim(value));
        s.fillRef = lower == "inherit" ? parent.fillRef : lower.rfind("url(", 0) == 0 ? std::string(trim(value)) : "";
      }
    } else if (name == "stroke") paint(value, s.stroke, parent.stroke);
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
    } else if (name == "font-family") {
      s.fontFamily = value;
    } else if (name == "font-weight") {
      const std::string v = lowerCase(trim(value));
      if (v == "normal") s.fontWeight = 400;
      else if (v == "bold") s.fontWeight = 700;
      else if (v == "bolder") s.fontWeight = parent.fontWeight < 350 ? 400 : parent.fontWeight < 550 ? 700 : 900;
      else if (v == "lighter") s.fontWeight = parent.fontWeight < 550 ? 100 : parent.fontWeight < 750 ? 400 : 700;
      else if (v == "inherit") s.fontWeight = parent.fontWeight;
      else if (auto w = fractionOf(v); w && *w >= 1 && *w <= 1000 && v.find('%') == std::string::npos)
        s.fontWeight = int(std::lround(*w));
    } else if (name == "text-anchor") {
      const std::string v = lowerCase(trim(value));
      if (v == "start" || v == "middle" || v == "end") s.textAnchor = v;
    } else if (name == "clip-path") {
      s.clipPath = value;
    } else if (name == "mask") {
      s.mask = value;
    } else if (name == "clip-rule") {
      const std::string v = lowerCase(trim(value));
      if (v == "evenodd" || v == "nonzero") s.clipEvenOdd = v == "evenodd";
    } else if (name == "stroke-dasharray") {
      s.dashArray = value;
    } else if (name == "stroke-dashoffset") {
      s.dashOffset = value;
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
    // The outermost viewport's own clip path and mask are drawn in its
    // initial space: CSS pixels from its corner, before its viewBox, as
    // browsers place them.
    if (!style.clipPath.empty() || !style.mask.empty())
      cutToClipAndMask(toMm, style, Viewport{w > 0 ? w : vp.width, h > 0 ? h : vp.height, style.fontSize}, 0);
  }
  if (masked_)
    out_.notes.push_back(
        "Orva left out " + std::to_string(masked_) +
        (masked_ == 1 ? " element whose mask fades or cuts it" : " elements whose masks fade or cut them") +
        " in ways a laser can't follow.");
  if (unseen_)
    out_.notes.push_back("Orva left out " + std::to_string(unseen_) + (unseen_ == 1 ? " element" : " elements") +
                         " that a viewer would not show (hidden or fully see-through).");
}

void SvgReader::children(const pugi::xml_node& n, const Affine& ctm, const Style& style, const Viewport& vp,
                         int useDepth) {
  const bool chooseOne = std::strcmp(localName(n), "switch") == 0;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // A switch passes over what draws nothing by its nature (a title, a
    // description, an element of no known kind) to the first child that does.
    if (chooseOne && !rendersByKind(c)) continue;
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
  if (tag == "tspan" || tag == "textPath" || tag == "flowRoot") {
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

  const size_t first = out_.paths.size();
  draw(n, tag, ctm, style, vp, useDepth, useSize);
  if (!style.clipPath.empty() || !style.mask.empty()) cutToClipAndMask(ctm, style, vp, first);
}

void SvgReader::draw(const pugi::xml_node& n, const std::string& tag, const Affine& ctm, const Style& style,
                     const Viewport& vp, int useDepth, const std::optional<std::pair<double, double>>& useSize) {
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
      if (!symStyle.displayed || symStyle.opacity <= 0) {
        ++unseen_;
      } else {
        // A symbol shows as a nested viewport would, its own clip path and
        // mask drawn in the space of the "use" that places it.
        const size_t first = out_.paths.size();
        const Affine at = compose(ctm, translation(x, y));
        viewport(target, ctm, symStyle, {x, y}, w, h, useDepth + 1);
        if (!symStyle.clipPath.empty() || !symStyle.mask.empty()) cutToClipAndMask(at, symStyle, vp, first);
      }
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
  } else if (tag == "text") {
    text(n, ctm, style, vp);
  }
}

void SvgReader::shape(const pugi::xml_node& n, const std::string& kind, const Affine& ctm, const Style& style,
                      const Viewport& vp) {
  if (!style.visible) {
    ++unseen_;
    return;
  }
  bool closedShape = false;
  std::vector<Subpath> outlines = geometry(n, kind, ctm, vp, closedShape);
  addOutlines(std::move(outlines), style, ctm, closedShape, vp);
}

std::vector<Subpath> SvgReader::geometry(const pugi::xml_node& n, const std::string& kind, const Affine& ctm,
                                         const Viewport& vp, bool& closedShape) {
  OutlineBuilder b(ctm, budget_);
  closedShape = false;
  if (kind == "path") {
    pathData(n.attribute("d").value(), b);
  } else if (kind == "rect") {
    const double x = lengthOr(n, "x", vp, Axis::X, 0), y = lengthOr(n, "y", vp, Axis::Y, 0);
    const double w = lengthOr(n, "width", vp, Axis::X, 0), h = lengthOr(n, "height", vp, Axis::Y, 0);
    if (w <= 0 || h <= 0) return {};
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
    if (rx <= 0 || ry <= 0) return {};
    b.ellipse({cx, cy}, rx, ry, 0, 0, 2 * M_PI, true);
    b.close();
    closedShape = true;
  } else if (kind == "line") {
    b.moveTo({lengthOr(n, "x1", vp, Axis::X, 0), lengthOr(n, "y1", vp, Axis::Y, 0)});
    b.lineTo({lengthOr(n, "x2", vp, Axis::X, 0), lengthOr(n, "y2", vp, Axis::Y, 0)});
  } else {  // polyline, polygon
    std::vector<double> pts = numberList(n.attribute("points").value());
    if (pts.size() < 4) return {};
    b.moveTo({pts[0], pts[1]});
    for (size_t i = 2; i + 1 < pts.size(); i += 2) b.lineTo({pts[i], pts[i + 1]});
    if (kind == "polygon") {
      b.close();
      closedShape = true;
    }
  }
  return b.take();
}

void SvgReader::addOutlines(std::vector<Subpath> subpaths, const Style& style, const Affine& ctm, bool forceClosed,
                            const Viewport& vp) {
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
  double dashOffset = 0;
  const std::vector<double> dashes = stroked ? dashPattern(style, vp, scale, dashOffset) : std::vector<double>{};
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
    if (dashes.empty()) {
      out_.paths.push_back(std::move(p));
      continue;
    }
    // A dashed stroke burns as its dashes; a fill under it is still the
    // whole area.
    if (filled && p.points.size() >= 6) {
      DrawnPath area = p;
      area.closed = true;
      area.colour = fill;
      area.stroke.clear();
      area.strokeWidth = 0;
      out_.paths.push_back(std::move(area));
    }
    for (auto& dash : dashesAlong(p.points, p.closed, dashes, dashOffset, budget_)) {
      DrawnPath piece = p;
      piece.points = std::move(dash);
      piece.closed = false;
      piece.fill.clear();
      out_.paths.push_back(std::move(piece));
    }
  }
}

// The first family of a font-family list that this machine has, as the
// text engine names it; nullopt when it has none of them.
std::optional<std::string> installedFont(std::string_view list) {
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  if (trim(list).empty()) list = "serif";  // what viewers use when a drawing names none
  for (size_t i = 0; i <= list.size();) {
    size_t comma = list.find(',', i);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view family = trim(list.substr(i, comma - i));
    if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"') && family.back() == family.front())
      family = trim(family.substr(1, family.size() - 2));
    if (auto name = fonts.fontName(std::string(family))) return name;
    i = comma + 1;
  }
  return std::nullopt;
}

// One character of a text as it shows: its bytes, the style of the element
// it stands in, and the places and turn its element's lists give it.
struct TextChar {
  std::string bytes;  // one UTF-8 sequence
  size_t style = 0;   // into the text's styles
  std::optional<double> x, y;
  double dx = 0, dy = 0, rotate = 0;
};

// The characters of a text and of its tspans, spaces collapsed as viewers
// collapse them (a run of spaces, tabs and line ends is one space, none at
// the start), and the range of characters each element holds.
struct TextContent {
  std::vector<TextChar> chars;
  std::vector<Style> styles;
  struct Element {
    pugi::xml_node node;
    size_t first, last;
  };
  std::vector<Element> elements;  // each before the elements inside it
};

TextChar spaceIn(size_t style) {
  TextChar ch;
  ch.bytes = " ";
  ch.style = style;
  return ch;
}

std::string textOf(const std::vector<TextChar>& chars, size_t first, size_t last) {
  std::string out;
  for (size_t k = first; k < last; ++k) out += chars[k].bytes;
  return out;
}

void SvgReader::collectText(const pugi::xml_node& n, const Style& style, TextContent& out, int depth) {
  if (depth > kMaxNesting) return;
  const size_t element = out.elements.size();
  out.elements.push_back({n, out.chars.size(), 0});
  const size_t styleIndex = out.styles.size();
  out.styles.push_back(style);
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      for (const char* p = c.value(); *p;) {
        if (isSpace(*p)) {
          if (!out.chars.empty() && out.chars.back().bytes != " ") out.chars.push_back(spaceIn(styleIndex));
          ++p;
          continue;
        }
        const auto lead = static_cast<unsigned char>(*p);
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        TextChar ch = spaceIn(styleIndex);
        ch.bytes.assign(1, *p++);
        while (--n && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ch.bytes.push_back(*p++);
        out.chars.push_back(std::move(ch));
      }
    } else if (c.type() == pugi::node_element && std::strcmp(localName(c), "tspan") == 0) {
      const Style st = styleOf(c, style);
      if (st.displayed) collectText(c, st, out, depth + 1);
    }
  }
  out.elements[element].last = out.chars.size();
}

void SvgReader::text(const pugi::xml_node& n, const Affine& ctm, const Style& style, const Viewport& vp) {
  if (!style.visible) {
    ++unseen_;
    return;
  }
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && std::strcmp(localName(c), "textPath") == 0) {
      leaveOut("text");
      return;
    }
  TextContent content;
  collectText(n, style, content, 0);
  std::vector<TextChar>& chars = content.chars;
  while (!chars.empty() && chars.back().bytes == " ") chars.pop_back();
  // Each element's lists place its characters, one value each in order; an
  // element inside another places its own over them. A list of turns goes
  // on with its last value.
  for (const auto& e : content.elements) {
    const size_t last = std::min(e.last, chars.size());
    if (e.first >= last) continue;
    const Viewport evp{vp.width, vp.height, content.styles[chars[e.first].style].fontSize};
    auto list = [&](const char* attr, Axis axis) {
      std::vector<double> values;
      std::string_view text = e.node.attribute(attr).value();
      for (size_t i = 0; i < text.size() && values.size() < last - e.first;) {
        while (i < text.size() && (isSpace(text[i]) || text[i] == ',')) ++i;
        size_t j = i;
        while (j < text.size() && !isSpace(text[j]) && text[j] != ',') ++j;
        if (j == i) break;
        auto v = length(text.substr(i, j - i), evp, axis);
        if (!v) break;
        values.push_back(*v);
        i = j;
      }
      return values;
    };
    const auto xs = list("x", Axis::X), ys = list("y", Axis::Y), dxs = list("dx", Axis::X), dys = list("dy", Axis::Y);
    for (size_t i = 0; i < xs.size(); ++i) chars[e.first + i].x = xs[i];
    for (size_t i = 0; i < ys.size(); ++i) chars[e.first + i].y = ys[i];
    for (size_t i = 0; i < dxs.size(); ++i) chars[e.first + i].dx = dxs[i];
    for (size_t i = 0; i < dys.size(); ++i) chars[e.first + i].dy = dys[i];
    const std::vector<double> turns = numberList(e.node.attribute("rotate").value());
    if (!turns.empty())
      for (size_t i = e.first; i < last; ++i) chars[i].rotate = turns[std::min(i - e.first, turns.size() - 1)];
  }
  // Runs of characters laid out together: a character placed or turned on
  // its own, or in another style, starts a new one; a turned one stands
  // alone. Chunks start at each place given outright, and are anchored whole.
  struct Run {
    size_t first, last;
    double x, y, rotate, advance = 0;
    std::optional<std::string> font;
    bool chunkStart;
  };
  std::vector<Run> runs;
  std::unordered_map<std::string, std::optional<std::string>> fonts;
  for (size_t i = 0; i < chars.size(); ++i) {
    const TextChar& ch = chars[i];
    const bool placed = ch.x || ch.y || ch.dx != 0 || ch.dy != 0;
    if (runs.empty() || placed || ch.rotate != 0 || runs.back().rotate != 0 || ch.style != chars[i - 1].style) {
      const Style& st = content.styles[ch.style];
      auto f = fonts.find(st.fontFamily);
      if (f == fonts.end()) f = fonts.emplace(st.fontFamily, installedFont(st.fontFamily)).first;
      runs.push_back({i, i + 1, 0, 0, ch.rotate, 0, f->second, runs.empty() || ch.x || ch.y});
    } else {
      runs.back().last = i + 1;
    }
  }
  // Each run starts where the one before it left the pen, unless placed.
  double penX = 0, penY = 0;
  for (Run& run : runs) {
    const TextChar& ch = chars[run.first];
    run.x = ch.x.value_or(penX) + ch.dx;
    run.y = ch.y.value_or(penY) + ch.dy;
    const Style& st = content.styles[ch.style];
    if (run.font && st.fontSize > 0) {
      TextSettings settings;
      settings.fontName = *run.font;
      settings.size = st.fontSize;
      settings.weight = st.fontWeight;
      run.advance = lineAdvance(settings, textOf(chars, run.first, run.last));
    }
    penX = run.x + run.advance;
    penY = run.y;
  }
  // Anchors shift each chunk by its width.
  for (size_t c = 0; c < runs.size();) {
    size_t end = c + 1;
    while (end < runs.size() && !runs[end].chunkStart) ++end;
    const std::string& anchor = content.styles[chars[runs[c].first].style].textAnchor;
    if (anchor != "start") {
      const double width = runs[end - 1].x + runs[end - 1].advance - runs[c].x;
      const double shift = anchor == "middle" ? -width / 2 : -width;
      for (size_t k = c; k < end; ++k) runs[k].x += shift;
    }
    c = end;
  }
  bool fontMissing = false;
  for (const Run& run : runs) {
    const Style& st = content.styles[chars[run.first].style];
    if (!run.font) {
      fontMissing = true;
      continue;
    }
    const std::string shown = textOf(chars, run.first, run.last);
    if (trim(shown).empty() || !(st.fontSize > 0)) continue;
    TextSettings settings;
    settings.fontName = *run.font;
    settings.size = st.fontSize;
    settings.weight = st.fontWeight;
    std::vector<Polyline> glyphs = layoutText(settings, shown, "");
    // The layout's y runs up from the baseline; the drawing's runs down. A
    // turned character turns about its place on the baseline.
    const double r = run.rotate * M_PI / 180;
    const Affine turn{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), run.x, run.y};
    OutlineBuilder b(compose(ctm, compose(turn, Affine{1, 0, 0, -1, 0, 0})), budget_);
    for (const auto& g : glyphs) {
      if (g.points.size() < 4) continue;
      b.moveTo({g.points[0], g.points[1]});
      for (size_t i = 2; i + 1 < g.points.size(); i += 2) b.lineTo({g.points[i], g.points[i + 1]});
      if (g.closed) b.close();
    }
    std::vector<Subpath> outlines = b.take();
    if (!outlines.empty()) addOutlines(std::move(outlines), st, ctm, true, vp);
  }
  if (fontMissing) leaveOut("text");
}

pugi::xml_node SvgReader::referenced(std::string_view url, const char* kind) const {
  std::string_view v = trim(url);
  if (v.size() < 5 || lowerCase(v.substr(0, 4)) != "url(") return {};
  const size_t close = v.find(')');
  if (close == std::string_view::npos) return {};
  std::string_view inner = trim(v.substr(4, close - 4));
  if (inner.size() >= 2 && (inner.front() == '\'' || inner.front() == '"') && inner.back() == inner.front())
    inner = trim(inner.substr(1, inner.size() - 2));
  if (inner.empty() || inner[0] != '#') return {};
  auto it = ids_.find(std::string(inner.substr(1)));
  if (it == ids_.end() || (kind && std::strcmp(localName(it->second), kind) != 0)) return {};
  return it->second;
}

void SvgReader::cutToClipAndMask(const Affine& ctm, const Style& style, const Viewport& vp, size_t first) {
  for (const bool isMask : {false, true}) {
    if (first >= out_.paths.size()) return;
    const std::string& ref = isMask ? style.mask : style.clipPath;
    if (ref.empty()) continue;
    // "none", or a reference to nothing of the kind: nothing cuts.
    pugi::xml_node holder = referenced(ref, isMask ? "mask" : "clipPath");
    if (!holder) continue;
    std::vector<std::vector<Point>> region;
    bool evenOdd = false;
    if (!regionOf(holder, isMask, ctm, vp, first, region, evenOdd)) {
      // Burning it whole would burn what its author hid.
      out_.paths.resize(first);
      ++masked_;
      return;
    }
    clipOutlines(out_.paths, first, region, evenOdd);
  }
}

bool SvgReader::regionOf(const pugi::xml_node& holder, bool isMask, const Affine& ctm, const Viewport& vp, size_t first,
                         std::vector<std::vector<Point>>& region, bool& evenOdd) {
  Affine base = ctm;
  if (!isMask) base = compose(base, parseTransform(holder.attribute("transform").value()));
  const std::string units = lowerCase(trim(holder.attribute(isMask ? "maskContentUnits" : "clipPathUnits").value()));
  if (units == "objectboundingbox") {
    // The box of what the element drew, in its own user units.
    const std::optional<Affine> fromMm = inverseOf(ctm);
    if (!fromMm) return true;  // drawn flat: nothing shows through
    const Affine& inv = *fromMm;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t k = first; k < out_.paths.size(); ++k)
      for (size_t i = 0; i + 1 < out_.paths[k].points.size(); i += 2) {
        const Point q = transformPoint(inv, {out_.paths[k].points[i], out_.paths[k].points[i + 1]});
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
      }
    if (!(x1 > x0) || !(y1 > y0)) return true;
    base = compose(base, Affine{x1 - x0, 0, 0, y1 - y0, x0, y0});
  }
  const Style holderStyle = styleOf(holder, Style{});
  // A mask weighs its colours by their luminance, or by their alpha alone.
  bool byAlpha = lowerCase(trim(holder.attribute("mask-type").value())) == "alpha";
  Declarations holderDecls;
  parseDeclarations(holder.attribute("style").value(), holderDecls);
  for (const auto& [name, value] : holderDecls)
    if (name == "mask-type") byAlpha = lowerCase(trim(value)) == "alpha";
  // A clip path: each shape's area by its own rule; together they let
  // through what any of them does. A mask: its shapes painted in order, each
  // letting through where it paints light enough and hiding where it paints
  // dark enough over what came before.
  evenOdd = false;
  Rings pending;  // let through by a mask's shapes since its last cut
  int cuts = 0;
  struct Item {
    pugi::xml_node node;
    Affine prefix;  // the transforms of the groups around it, inside `base`
    Style parent;
    double opacity;  // of the groups around it
  };
  std::vector<Item> stack;
  const Affine identity{1, 0, 0, 1, 0, 0};
  for (pugi::xml_node c = holder.last_child(); c; c = c.previous_sibling())
    stack.push_back({c, identity, holderStyle, 1});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const pugi::xml_node c = item.node;
    if (c.type() != pugi::node_element) continue;
    const std::string tag = localName(c);
    if (tag == "title" || tag == "desc" || tag == "metadata") continue;
    Style st = styleOf(c, item.parent);
    if (!st.displayed || !conditionsHold(c)) continue;
    pugi::xml_node target = c;
    std::string kind = tag;
    Affine local = compose(item.prefix, parseTransform(c.attribute("transform").value()));
    if (isMask && (tag == "g" || tag == "a")) {
      // A group in a mask paints its children; hidden groups still hold
      // children that may show.
      if (st.opacity <= 0) continue;
      for (pugi::xml_node k = c.last_child(); k; k = k.previous_sibling())
        stack.push_back({k, local, st, item.opacity * st.opacity});
      continue;
    }
    if (!st.visible) continue;
    if (tag == "use") {
      const char* href = c.attribute("href").value();
      if (!*href) href = c.attribute("xlink:href").value();
      std::string_view ref = trim(href);
      auto it = ref.size() > 1 && ref[0] == '#' ? ids_.find(std::string(ref.substr(1))) : ids_.end();
      if (it == ids_.end()) continue;
      target = it->second;
      kind = localName(target);
      st = styleOf(target, st);
      local = compose(local, compose(translation(lengthOr(c, "x", vp, Axis::X, 0), lengthOr(c, "y", vp, Axis::Y, 0)),
                                     parseTransform(target.attribute("transform").value())));
    }
    static const std::unordered_set<std::string> basic = {"path", "rect",     "circle", "ellipse",
                                                          "line", "polyline", "polygon"};
    if (!basic.count(kind)) {
      // Text as a clip or a mask, pictures and the like: a clip path leaves
      // them out (it lets less through, never more), a mask is not followed
      // at all.
      if (isMask) return false;
      continue;
    }
    const double opacity = item.opacity * st.opacity * st.fillOpacity;
    // A stroke in a mask paints a band the engine doesn't follow.
    if (isMask && st.stroke != "none" && st.strokeOpacity > 0 && item.opacity * st.opacity > 0) return false;
    if (isMask && (st.fill == "none" || opacity <= 0)) continue;
    bool closedShape = false;
    const Affine at = compose(base, local);
    std::vector<Subpath> outline = geometry(target, kind, at, vp, closedShape);
    std::vector<std::vector<Point>> rings;
    for (const auto& sp : outline) {
      std::vector<Point> ring;
      for (size_t i = 0; i + 1 < sp.points.size(); i += 2) ring.push_back({sp.points[i], sp.points[i + 1]});
      if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    Rings area = areaOf(rings, !isMask && st.clipEvenOdd);
    if (!isMask) {
      for (auto& ring : area) region.push_back(std::move(ring));
      continue;
    }
    // Over what the mask held before (let through or not), this shape's
    // paint lets through where it counts half or more, and hides where even
    // over white it counts less.
    const MaskTest lets = [&](double lum, double alpha) { return (byAlpha ? 1 : lum) * alpha * opacity >= 0.5; };
    const MaskTest hides = [&](double lum, double alpha) {
      const double a = alpha * opacity;
      return !byAlpha && lum * a + (1 - a) < 0.5;
    };
    Rings letThrough, hidden;
    const pugi::xml_node server = st.fillRef.empty() ? pugi::xml_node() : referenced(st.fillRef, nullptr);
    if (server) {
      std::optional<Gradient> gradient = gradientOf(server, ids_, vp);
      if (!gradient) return false;            // a pattern, or a paint of another kind
      if (gradient->stops.empty()) continue;  // paints nothing
      Affine toMm = at;
      if (!gradient->userSpace) {
        // The unit square is the box of the shape, in its own user units.
        const std::optional<Affine> fromMm = inverseOf(at);
        if (!fromMm) continue;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& ring : area)
          for (Point p : ring) {
            const Point q = transformPoint(*fromMm, p);
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
          }
        // A box of no width or height is painted with nothing.
        if (!(x1 > x0) || !(y1 > y0)) continue;
        toMm = compose(toMm, Affine{x1 - x0, 0, 0, y1 - y0, x0, y0});
      }
      toMm = compose(toMm, gradient->transform);
      std::optional<Rings> lit = gradientArea(*gradient, toMm, area, lets);
      std::optional<Rings> dark = gradientArea(*gradient, toMm, area, hides);
      if (!lit || !dark) return false;
      letThrough = std::move(*lit), hidden = std::move(*dark);
    } else {
      const double lum = luminanceOf(st.fill == "currentColor" ? st.color : st.fill);
      if (lets(lum, 1)) letThrough = area;
      if (hides(lum, 1)) hidden = area;
    }
    if (!hidden.empty()) {
      // Each cut goes over all the mask let through so far: a mask of many
      // dark shapes painted between light ones is more than the engine
      // follows.
      if (++cuts > kMaxMaskCuts) return false;
      if (!pending.empty()) region = combineAreas(region, pending, AreaOp::Union), pending.clear();
      region = combineAreas(region, hidden, AreaOp::Difference);
    }
    for (auto& ring : letThrough) pending.push_back(std::move(ring));
  }
  // What was let through after the last cut joins in one go.
  if (!pending.empty()) region = combineAreas(region, pending, AreaOp::Union);
  return true;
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

// ---- entities -------------------------------------------------------------------

// What a file's own entities may add to it: far more than any style sheet
// written as entities, far less than the files that multiply an entity into
// gigabytes.
constexpr size_t kMaxEntityGrowth = size_t(16) << 20;
constexpr int kMaxEntityDepth = 16;

// The general entities a file declares in its own DOCTYPE with a literal
// value. External ones (SYSTEM, PUBLIC) are never read: a drawing must not
// pull in other files.
std::unordered_map<std::string, std::string> internalEntities(std::string_view text, size_t& bodyStart) {
  std::unordered_map<std::string, std::string> entities;
  bodyStart = 0;
  const size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string_view::npos || doctype > text.find("<svg")) return entities;
  const size_t open = text.find_first_of("[>", doctype);
  if (open == std::string_view::npos || text[open] != '[') return entities;
  const size_t close = text.find("]", open);
  if (close == std::string_view::npos) return entities;
  bodyStart = close;
  std::string_view subset = text.substr(open + 1, close - open - 1);
  for (size_t at = subset.find("<!ENTITY"); at != std::string_view::npos; at = subset.find("<!ENTITY", at + 1)) {
    size_t i = at + 8;
    while (i < subset.size() && isSpace(subset[i])) ++i;
    if (i < subset.size() && subset[i] == '%') continue;  // a parameter entity, for the DTD only
    size_t j = i;
    while (j < subset.size() && !isSpace(subset[j]) && subset[j] != '"' && subset[j] != '\'') ++j;
    const std::string name(subset.substr(i, j - i));
    while (j < subset.size() && isSpace(subset[j])) ++j;
    if (name.empty() || j >= subset.size() || (subset[j] != '"' && subset[j] != '\'')) continue;
    const size_t end = subset.find(subset[j], j + 1);
    if (end == std::string_view::npos) break;
    entities.emplace(name, std::string(subset.substr(j + 1, end - j - 1)));  // the first declaration counts
  }
  return entities;
}

// `text` with every reference to one of `entities` replaced by its value,
// itself expanded; comments and CDATA sections are left as written.
void expand(std::string_view text, const std::unordered_map<std::string, std::string>& entities, int depth,
            size_t limit, std::string& out) {
  if (depth > kMaxEntityDepth) throw CommandError("This SVG file's entities refer to each other without end.");
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find_first_of("&<", i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp;
    if (text[i] == '<') {
      std::string_view closer = text.compare(i, 4, "<!--") == 0        ? "-->"
                                : text.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                                                                       : "";
      size_t stop = closer.empty() ? i + 1 : text.find(closer, i);
      stop = stop == std::string_view::npos ? text.size() : stop + closer.size();
      out.append(text.substr(i, stop - i));
      i = stop;
    } else {
      const size_t semi = text.find(';', i);
      auto it = semi == std::string_view::npos || semi - i > 256
                    ? entities.end()
                    : entities.find(std::string(text.substr(i + 1, semi - i - 1)));
      if (it == entities.end()) {
        out.push_back('&');
        ++i;
      } else {
        expand(it->second, entities, depth + 1, limit, out);
        i = semi + 1;
      }
    }
    if (out.size() > limit)
      throw CommandError("This SVG file's entities grow it to more than " + std::to_string(kMaxEntityGrowth >> 20) +
                         " MB beyond its size, so Orva can't read it.");
  }
}

}  // namespace

Drawing readSvg(std::string_view bytes) {
  pugi::xml_document doc;
  // The parser itself reads no DOCTYPE: the file's own entities are expanded
  // here, within a bound, and external ones never.
  size_t bodyStart = 0;
  const auto entities = internalEntities(bytes, bodyStart);
  std::string expanded;
  if (!entities.empty()) {
    expanded.append(bytes.substr(0, bodyStart));
    expand(bytes.substr(bodyStart), entities, 0, bytes.size() + kMaxEntityGrowth, expanded);
    bytes = expanded;
  }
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
