/*
 * Reads text settings from JSON and turns a text into closed polylines in millimetres, y up, set
 * straight, round an arc or along a guide shape. layoutText splits the text into lines, shapeLine
 * has HarfBuzz place each line's glyphs, and a last pass carries every glyph's flattened outline
 * to its place. lineAdvance measures a line with the same shaping. Both functions hold the font
 * library's mutex throughout, since shaping and reading outlines fill its caches; that mutex isn't
 * recursive, so a caller must not already hold it.
 */
#include "text/text_layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "command_table.h"
#include "text/font_library.h"

namespace orva {

namespace {

// No chord of a flattened curve strays more than this from the glyph's
// outline: well under a laser's spot, so curves burn smooth.
constexpr double kToleranceMm = 0.01;
constexpr double kMinSize = 0.5, kMaxSize = 5000;
constexpr size_t kMaxCharacters = 100000;

double finiteNumber(const Json& j, const char* key, double fallback) {
  double v = arg::numberOr(j, key, fallback);
  // NaN compares false with everything, so without this check it would pass both the radius test
  // and the clamp in textSettingsFromJson.
  if (!std::isfinite(v)) throw CommandError(std::string("The text's \"") + key + "\" must be a finite number.");
  return v;
}

std::vector<Point> pointsFromJson(const Json& list) {
  std::vector<Point> out;
  if (list.is_null()) return out;
  if (!list.is_array()) throw CommandError("The guide's \"points\" must be a list.");
  auto number = [](const Json& v) {
    if (!v.is_number() || !std::isfinite(v.get<double>()))
      throw CommandError("The guide's points must be finite numbers.");
    return v.get<double>();
  };
  // The first element decides the format: [0, 0, 10, 0] is read as the points (0,0) and (10,0),
  // anything else as a list of pairs or x/y objects.
  if (!list.empty() && list.front().is_number()) {
    if (list.size() % 2) throw CommandError("The guide's points must come as pairs of numbers.");
    for (size_t i = 0; i < list.size(); i += 2) out.push_back({number(list[i]), number(list[i + 1])});
    return out;
  }
  for (const auto& p : list) {
    if (p.is_array() && p.size() == 2) out.push_back({number(p[0]), number(p[1])});
    else if (p.is_object() && p.contains("x") && p.contains("y")) out.push_back({number(p["x"]), number(p["y"])});
    else throw CommandError("The guide's points must be pairs of numbers.");
  }
  return out;
}

// ---- shaping --------------------------------------------------------------------

struct PlacedGlyph {
  FontFace* face;
  // An index into this face's glyphs, meaningless in any other face.
  uint32_t glyph;
  double pen;      // mm from the line's start to this glyph's pen position
  double dx, dy;   // the shaper's offsets, mm
  double advance;  // mm
};

struct LaidLine {
  std::vector<PlacedGlyph> glyphs;
  double width = 0;
};

struct Character {
  uint32_t codepoint;
  // Counted in bytes of the UTF-8 string, the unit HarfBuzz expects for a run's start and length.
  size_t offset, length;
};

std::vector<Character> decodeUtf8(const std::string& s) {
  std::vector<Character> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = uint8_t(s[i]);
    // A byte that starts no complete sequence becomes one replacement character of length 1, and
    // decoding resumes at the next byte. The characters therefore cover the string without gaps.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    // Continuation bytes have 10 as their top two bits; the length test comes first so that a
    // sequence cut off at the end isn't read past it.
    auto cont = [&](size_t k) { return i + k < s.size() && (uint8_t(s[i + k]) >> 6) == 2; };
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
      // C3 A9 gives 3 * 64 + 41 = 233, the letter é. Lead bytes C0 and C1 are excluded because
      // they could only encode ASCII in overlong form.
      cp = (uint32_t(c & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
      n = 2;
    } else if ((c >> 4) == 0xE && cont(1) && cont(2)) {
      cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
      n = 3;
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      cp = (uint32_t(c & 0x07) << 18) | (uint32_t(uint8_t(s[i + 1]) & 0x3F) << 12) |
           (uint32_t(uint8_t(s[i + 2]) & 0x3F) << 6) | (uint8_t(s[i + 3]) & 0x3F);
      n = 4;
    }
    out.push_back({cp, i, n});
    i += n;
  }
  return out;
}

bool weakScript(hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; }

// One line: split into runs of one script and one font (the chosen font, or a
// fallback for characters it lacks), each shaped whole with the line as its
// context so that joining and kerning see their neighbours.
LaidLine shapeLine(const std::string& text, FontFace& primary, double size, hb_buffer_t* buf) {
  LaidLine line;
  if (text.empty()) return line;
  const auto chars = decodeUtf8(text);
  FontLibrary& fonts = FontLibrary::instance();
  hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();

  std::vector<hb_script_t> scripts(chars.size());
  std::vector<FontFace*> faces(chars.size());
  hb_script_t current = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < chars.size(); ++i) {
    hb_script_t s = hb_unicode_script(uf, chars[i].codepoint);
    // Spaces, digits and punctuation take the script before them, so "one, two" stays a single
    // run.
    if (!weakScript(s)) current = s;
    scripts[i] = weakScript(s) ? current : s;
    const uint32_t cp = chars[i].codepoint;
    const bool mark = hb_unicode_general_category(uf, cp) == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
    if (mark && i > 0) {
      faces[i] = faces[i - 1];  // a combining mark stays with its letter's font
    } else if (cp < 0x20 || primary.hasCharacter(cp)) {
      // Control characters stay with the chosen font too, which avoids a pointless search and a
      // split run.
      faces[i] = &primary;
    } else {
      FontFace* f = fonts.fallback(cp);
      // With no font for the character, the chosen one shapes it as glyph 0, which layoutText
      // leaves out while keeping its advance.
      faces[i] = f ? f : &primary;
    }
  }
  // Weak characters before the first strong one take its script.
  for (size_t i = 0; i < chars.size() && weakScript(scripts[i]); ++i) {
    // The body runs once at most: it finds the first strong character and gives its script to all
    // before it. In a line of weak characters alone k reaches the end and the scripts stay as they
    // are.
    size_t k = i;
    while (k < chars.size() && weakScript(scripts[k])) ++k;
    if (k == chars.size()) break;
    for (size_t j = i; j < k; ++j) scripts[j] = scripts[k];
    break;
  }

  // A stretch of characters that HarfBuzz can shape in one call, as that takes a single script and
  // a single font.
  struct Run {
    size_t first, last;  // characters [first, last)
    hb_script_t script;
    FontFace* face;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (runs.empty() || runs.back().script != scripts[i] || runs.back().face != faces[i])
      runs.push_back({i, i + 1, scripts[i], faces[i]});
    else runs.back().last = i + 1;
  }
  // Runs go left to right in reading order, reversed for a line that starts in
  // a right-to-left script; within each run HarfBuzz orders the glyphs.
  bool rtl = false;
  for (const auto& r : runs)
    if (!weakScript(r.script)) {
      rtl = hb_script_get_horizontal_direction(r.script) == HB_DIRECTION_RTL;
      break;
    }
  // Only the order of the runs changes here; the pen below still moves from left to right.
  if (rtl) std::reverse(runs.begin(), runs.end());

  double pen = 0;
  for (const auto& r : runs) {
    hb_buffer_clear_contents(buf);
    const size_t start = chars[r.first].offset;
    const size_t end = chars[r.last - 1].offset + chars[r.last - 1].length;
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), unsigned(start), int(end - start));
    hb_direction_t dir = hb_script_get_horizontal_direction(r.script);
    // HarfBuzz reports no direction for scripts written either way; those are set from left to
    // right.
    hb_buffer_set_direction(buf, dir == HB_DIRECTION_INVALID ? HB_DIRECTION_LTR : dir);
    hb_buffer_set_script(buf, r.script);
    hb_buffer_set_language(buf, hb_language_get_default());
    hb_shape(r.face->hb(), buf, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    // Each run uses its own font's em, so a fallback font with a different em still comes out at
    // the same size. At size 10 and 1000 units per em, 500 units are 5 mm.
    const double scale = size / r.face->unitsPerEm();
    for (unsigned g = 0; g < count; ++g) {
      // After shaping, the codepoint field holds a glyph index and no longer a character.
      PlacedGlyph p{
          r.face, info[g].codepoint, pen, pos[g].x_offset * scale, pos[g].y_offset * scale, pos[g].x_advance * scale};
      line.glyphs.push_back(p);
      pen += p.advance;
    }
  }
  line.width = pen;
  return line;
}

int toleranceExponent(double size, const FontFace& face) {
  // At size 10 and 2048 units per em, 0.01 mm is 2.048 units; the logarithm is rounded down to 1,
  // giving a tolerance of 2 units. Rounding down keeps it within the limit, and nearby sizes share
  // cached outlines. The clamp keeps the exponent inside the one byte that FontFace::outline
  // reserves for it.
  const double fontUnits = kToleranceMm * face.unitsPerEm() / size;
  return std::clamp(int(std::floor(std::log2(fontUnits))), -30, 30);
}

// ---- guides -----------------------------------------------------------------------

class Guide {
 public:
  Guide(std::vector<Point> pts, bool closed, bool reversed) : closed_(closed) {
    // Points that coincide with the one before are dropped, because direction divides by a
    // segment's length.
    for (const auto& p : pts)
      if (points_.empty() || std::hypot(p.x - points_.back().x, p.y - points_.back().y) > 1e-9) points_.push_back(p);
    if (closed_ && points_.size() > 1 &&
        std::hypot(points_.front().x - points_.back().x, points_.front().y - points_.back().y) <= 1e-9)
      points_.pop_back();
    if (points_.size() < 2) throw CommandError("The shape the text runs along has no length.");
    // Two points enclose nothing, so such a shape is treated as an open line.
    if (points_.size() < 3) closed_ = false;
    // Unflipped, text stands upright: over the top of a closed outline reading
    // clockwise, and from left to right along an open one.
    bool flip;
    if (closed_) {
      double area = 0;
      for (size_t i = 0; i < points_.size(); ++i) {
        const Point& a = points_[i];
        const Point& b = points_[(i + 1) % points_.size()];
        area += a.x * b.y - b.x * a.y;
      }
      // The sum is twice the signed area, positive for a counterclockwise outline with y up. The
      // square (0,0), (1,0), (1,1), (0,1) gives 2 and is turned to run clockwise.
      flip = area > 0;
    } else {
      flip = points_.back().x < points_.front().x;
    }
    // A closed outline turned around keeps its starting point, where position 0 sits.
    if (flip != reversed) std::reverse(points_.begin() + (closed_ ? 1 : 0), points_.end());
    // Repeating the first point makes the closing edge an ordinary segment, counted in the length
    // and found by at like the others.
    if (closed_) points_.push_back(points_.front());
    // Entry i is the distance along the guide to point i: (0,0), (3,4), (3,10) give 0, 5, 11. The
    // values never decrease, which the binary search in at depends on.
    lengths_.push_back(0);
    for (size_t i = 1; i < points_.size(); ++i)
      lengths_.push_back(lengths_.back() +
                         std::hypot(points_[i].x - points_[i - 1].x, points_[i].y - points_[i - 1].y));
  }

  double length() const { return lengths_.back(); }
  bool closed() const { return closed_; }

  Point at(double s) const {
    const double total = length();
    if (closed_) {
      // Distances wrap around a closed guide: on a length of 10, -2 becomes 8.
      s = std::fmod(s, total);
      if (s < 0) s += total;
    } else if (s < 0) {
      // Beyond either end an open guide continues straight in the direction of its end segment, so
      // text that is too long runs on instead of piling up at the end point.
      Point d = direction(0);
      return {points_[0].x + d.x * s, points_[0].y + d.y * s};
    } else if (s > total) {
      Point d = direction(points_.size() - 2);
      return {points_.back().x + d.x * (s - total), points_.back().y + d.y * (s - total)};
    }
    // Finds the first point farther along than s. With lengths 0, 5, 11 and s = 8 that is point 2,
    // and t = (8 - 5) / 6 = 0.5 lands halfway along the last segment. At s equal to the total the
    // search runs off the end, and the clamp brings it back.
    size_t i = size_t(std::upper_bound(lengths_.begin(), lengths_.end(), s) - lengths_.begin());
    i = std::clamp<size_t>(i, 1, points_.size() - 1);
    const double seg = lengths_[i] - lengths_[i - 1];
    const double t = seg > 0 ? (s - lengths_[i - 1]) / seg : 0;
    return {points_[i - 1].x + (points_[i].x - points_[i - 1].x) * t,
            points_[i - 1].y + (points_[i].y - points_[i - 1].y) * t};
  }

 private:
  // Needs a segment whose second point exists and whose length isn't zero.
  Point direction(size_t segment) const {
    const Point& a = points_[segment];
    const Point& b = points_[segment + 1];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return {(b.x - a.x) / len, (b.y - a.y) / len};
  }

  std::vector<Point> points_;
  std::vector<double> lengths_;
  bool closed_;
};

}  // namespace

TextSettings textSettingsFromJson(const Json& j) {
  if (!j.is_object()) throw CommandError("The text settings must be an object.");
  TextSettings settings;
  settings.string = arg::text(j, "string");
  if (settings.string.size() > kMaxCharacters)
    throw CommandError("A text can hold at most " + std::to_string(kMaxCharacters) + " characters.");
  settings.fontName = arg::textOr(j, "fontName", "Helvetica");
  // The default above covers a missing name; this covers one stored as an empty string.
  if (settings.fontName.empty()) settings.fontName = "Helvetica";
  settings.size = arg::number(j, "size");
  // The finite test is needed on its own, as NaN would pass both range comparisons.
  if (!std::isfinite(settings.size) || settings.size < kMinSize || settings.size > kMaxSize)
    throw CommandError("The text size must be between 0.5 and 5000 mm.");
  if (j.contains("path") && !j["path"].is_null()) {
    const Json& pj = j["path"];
    if (!pj.is_object()) throw CommandError("The text's path must be an object.");
    TextPath path;
    const std::string kind = arg::textOr(pj, "kind", "arc");
    if (kind != "arc" && kind != "path")
      throw CommandError("A text runs on an \"arc\" or a \"path\", not \"" + kind + "\".");
    path.arc = kind == "arc";
    path.radius = finiteNumber(pj, "radius", 20);
    if (path.arc && path.radius < 1) throw CommandError("The arc's radius must be at least 1 mm.");
    path.bottom = arg::flagOr(pj, "bottom", false);
    path.closed = arg::flagOr(pj, "closed", false);
    path.reversed = arg::flagOr(pj, "reversed", false);
    path.position = std::clamp(finiteNumber(pj, "position", 0.5), 0.0, 1.0);
    path.points = pointsFromJson(pj.contains("points") ? pj["points"] : Json(nullptr));
    // An arc is defined by its radius, so it may come without points.
    if (!path.arc && path.points.size() < 2)
      throw CommandError("The shape the text runs along needs at least two points.");
    settings.path = std::move(path);
  }
  return settings;
}

// Takes the string as a single line: line breaks aren't split here as they are in layoutText.
double lineAdvance(const TextSettings& settings, const std::string& shown) {
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  hb_buffer_t* buf = hb_buffer_create();
  const double width = shapeLine(shown, fonts.face(settings.fontName, settings.weight), settings.size, buf).width;
  hb_buffer_destroy(buf);
  return width;
}

std::vector<Polyline> layoutText(const TextSettings& settings, const std::string& shown, const std::string& layer) {
  FontLibrary& fonts = FontLibrary::instance();
  std::lock_guard lock(fonts.mutex());
  FontFace& primary = fonts.face(settings.fontName, settings.weight);
  const double size = settings.size;
  // The chosen font alone sets the line height, even where fallback fonts appear. Size 10 with a
  // spacing of 1200 on an em of 1000 gives 12 mm.
  const double lineHeight = size * primary.lineSpacing() / primary.unitsPerEm();

  std::vector<LaidLine> lines;
  {
    // One buffer serves all the lines, since shapeLine clears it before each run.
    hb_buffer_t* buf = hb_buffer_create();
    size_t start = 0;
    std::string normalised;
    normalised.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      // CR LF and a lone CR each become one LF, so "a\r\nb" doesn't gain an empty line.
      if (shown[i] == '\r') {
        normalised.push_back('\n');
        if (i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
      } else {
        normalised.push_back(shown[i]);
      }
    }
    while (true) {
      size_t end = normalised.find('\n', start);
      // An empty line is stored too, because its index in the list is what moves the following
      // lines down.
      lines.push_back(shapeLine(normalised.substr(start, end == std::string::npos ? std::string::npos : end - start),
                                primary, size, buf));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    hb_buffer_destroy(buf);
  }

  // An arc is computed from its radius and needs no guide. The constructor throws when the shape
  // has no length.
  std::optional<Guide> guide;
  if (settings.path && !settings.path->arc)
    guide.emplace(settings.path->points, settings.path->closed, settings.path->reversed);

  std::vector<Polyline> out;
  // Scales an outline to millimetres and adds the shaper's offsets; place then maps each point,
  // relative to the glyph's pen position, to its final position.
  auto emit = [&](const PlacedGlyph& g, auto&& place) {
    if (g.glyph == 0) return;  // a character no installed font has burns as a gap, never as a box
    const GlyphOutline& o = g.face->outline(g.glyph, toleranceExponent(size, *g.face));
    const double scale = size / g.face->unitsPerEm();
    for (const auto& contour : o.contours) {
      Polyline pl;
      pl.layer = layer;
      pl.closed = true;
      pl.points.reserve(contour.size() * 2);
      for (const Point& p : contour) {
        Point q = place(g.dx + p.x * scale, g.dy + p.y * scale);
        pl.points.push_back(q.x);
        pl.points.push_back(q.y);
      }
      out.push_back(std::move(pl));
    }
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const LaidLine& line = lines[i];
    const double offset = double(i) * lineHeight;
    if (!settings.path) {
      for (const auto& g : line.glyphs) emit(g, [&](double x, double y) { return Point{g.pen + x, y - offset}; });
      continue;
    }
    const TextPath& path = *settings.path;
    for (const auto& g : line.glyphs) {
      // On a curve each glyph is turned as a rigid whole around the middle of its advance, so
      // letters keep their shape.
      const double mid = g.pen + g.advance / 2;
      Point base;
      double angle;
      double rise = 0;  // how far this line's baseline sits above the curve
      if (path.arc) {
        // Distance from the middle of the line, negative for its first half, which centres every
        // line on the position.
        const double along = mid - line.width / 2;
        if (!path.bottom) {
          // Lines below the first sit further inside the circle: radius 20 and offset 12 give 8.
          // The lower bound keeps the division below finite once the lines use up the radius.
          const double r = std::max(path.radius - offset, 0.05 * size);
          // Position 0.5 is the top of the circle and 0.75 a quarter turn clockwise, at angle 0.
          // The distance is subtracted because text over the top reads clockwise.
          const double theta = M_PI / 2 - (path.position - 0.5) * 2 * M_PI - along / r;
          base = {r * std::cos(theta), r * std::sin(theta) - path.radius};
          angle = theta - M_PI / 2;
        } else {
          // Along the bottom the text stands inside the circle and reads counterclockwise, so
          // further lines move outward and the signs are the opposite of those above.
          const double r = path.radius + offset;
          const double theta = -M_PI / 2 + (path.position - 0.5) * 2 * M_PI + along / r;
          base = {r * std::cos(theta), r * std::sin(theta) + path.radius};
          angle = theta + M_PI / 2;
        }
      } else {
        const double total = guide->length();
        // On a closed guide the position marks the line's middle; on an open one it slides the
        // line between the two ends. With length 100, width 40 and position 0, the line starts at
        // -20 on a closed guide, which wraps, and at 0 on an open one.
        const double start =
            guide->closed() ? path.position * total - line.width / 2 : path.position * (total - line.width);
        const double s = start + mid;
        base = guide->at(s);
        // The slope is taken across the glyph's whole advance, so a glyph that spans a corner gets
        // an angle in between.
        Point a = guide->at(s - g.advance / 2), b = guide->at(s + g.advance / 2);
        // A glyph without advance, such as many combining marks, gives the same point twice and no
        // direction, so a tiny step to each side replaces it.
        if (std::hypot(b.x - a.x, b.y - a.y) < 1e-9) {
          a = guide->at(s - 1e-3);
          b = guide->at(s + 1e-3);
        }
        angle = std::atan2(b.y - a.y, b.x - a.x);
        // All lines follow the same guide; further ones are pushed down at right angles to it in
        // each glyph's own turned frame.
        rise = -offset;
      }
      const double c = std::cos(angle), sn = std::sin(angle);
      const double shift = g.pen - mid;  // pen position relative to the glyph's middle
      emit(g, [&](double x, double y) {
        // u and v are the point's place relative to base before turning: along the baseline from
        // the glyph's middle, and above the curve. The next line rotates them by the angle and
        // adds base.
        const double u = shift + x, v = y + rise;
        return Point{base.x + c * u - sn * v, base.y + sn * u + c * v};
      });
    }
  }
  return out;
}

}  // namespace orva
