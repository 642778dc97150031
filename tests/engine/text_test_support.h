/*
 * Turns the engine's JSON view into plain geometry that can be measured, and reads the same fonts
 * a second way as the yardstick. The view from addText is searched for a shape, and contoursOf
 * copies that shape's outlines out for signedArea and inside. On the other side metricsOf opens
 * the file that fontFile names, and FontMetrics::glyph opens it again for single characters.
 */
#pragma once
// Shared by the text tests: adding texts through the engine and reading the
// shapes and outlines of the view that comes back.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H

#include <cmath>
#include <string>
#include <vector>

#include "engine_call.h"

namespace orva::test {

using nlohmann::json;

struct Contour {
  std::vector<std::pair<double, double>> pts;
  bool closed = false;
};

// The first match wins, so a view holding several texts needs shapeById to find a later one. The
// pointer goes into view and lasts only as long as view does.
inline const json* shapeOfKind(const json& view, const std::string& kind) {
  for (const auto& s : view["shapes"])
    if (s["kind"] == kind) return &s;
  return nullptr;
}

inline const json* shapeById(const json& view, const std::string& id) {
  for (const auto& s : view["shapes"])
    if (s["id"] == id) return &s;
  return nullptr;
}

inline std::vector<Contour> contoursOf(const json& shape) {
  std::vector<Contour> out;
  for (const auto& l : shape["lines"]) {
    Contour c;
    c.closed = l["closed"].get<bool>();
    const auto& p = l["points"];
    // Points lie flat as x, y, x, y; a last number without a partner is dropped.
    for (size_t i = 0; i + 1 < p.size(); i += 2) c.pts.push_back({p[i].get<double>(), p[i + 1].get<double>()});
    out.push_back(std::move(c));
  }
  return out;
}

// Shoelace sum, with the modulo joining the last point to the first whatever closed says. (0,0)
// (2,0) (2,1) (0,1) gives 4 / 2 = 2, and the same points in reverse give -2.
inline double signedArea(const Contour& c) {
  double a = 0;
  for (size_t i = 0; i < c.pts.size(); ++i) {
    auto [x0, y0] = c.pts[i];
    auto [x1, y1] = c.pts[(i + 1) % c.pts.size()];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
}

inline bool inside(const Contour& c, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = c.pts.size() - 1; i < c.pts.size(); j = i++) {
    auto [xi, yi] = c.pts[i];
    auto [xj, yj] = c.pts[j];
    // Each edge that crosses the ray towards larger x flips the answer. The first test fails for a
    // horizontal edge, so yj - yi is not zero in the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The file fontconfig picks for a family, independently of the engine.
inline std::string fontFile(const std::string& family) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  FcChar8* file = nullptr;
  std::string out;
  // The string belongs to the pattern m, so it is copied before m is destroyed.
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) out = reinterpret_cast<char*>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return out;
}

// A font's own numbers in font units, read with FreeType.
struct FontMetrics {
  double upem = 0, lineSpacing = 0;
  struct Glyph {
    double advance = 0, xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  };
  Glyph glyph(char c) const {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    FT_New_Face(lib, file.c_str(), 0, &face);
    // Unscaled loading keeps the numbers in font units; callers multiply by size / upem.
    FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    Glyph g{double(face->glyph->advance.x), double(box.xMin), double(box.xMax), double(box.yMin), double(box.yMax)};
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return g;
  }
  std::string file;
};

// If the file can't be opened, upem stays 0, which a test can check before dividing by it.
inline FontMetrics metricsOf(const std::string& family) {
  FontMetrics m;
  m.file = fontFile(family);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  if (FT_New_Face(lib, m.file.c_str(), 0, &face) == 0) {
    m.upem = face->units_per_EM;
    m.lineSpacing = face->height;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return m;
}

inline json addText(const std::string& string, const std::string& font = "Liberation Sans", double size = 10,
                    const json& path = nullptr) {
  json settings = {{"string", string}, {"fontName", font}, {"size", size}};
  if (!path.is_null()) settings["path"] = path;
  return ok({{"cmd", "addText"}, {"text", settings}});
}

}  // namespace orva::test
