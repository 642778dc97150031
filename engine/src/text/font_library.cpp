/*
 * Resolves font names through fontconfig, opens the chosen files in FreeType and HarfBuzz
 * together, and flattens glyphs into polygons in font units. A name goes through match to a file
 * and index, open turns that pair into a cached FontFace, and FontFace::outline flattens one glyph
 * at the tolerance asked for. The name queries share the family list and the match cache with
 * face. Nothing here locks the library's mutex: the caller holds it during the call and for as
 * long as it uses a returned face, whose outline cache grows with use.
 */
#include "text/font_library.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <set>

#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "command_table.h"

namespace orva {

namespace {

// Names that must always resolve, whatever is installed: the default font
// and the generic families fontconfig itself understands.
bool isAlwaysKnown(const std::string& name) {
  static const char* names[] = {"helvetica", "sans-serif", "sans", "serif", "monospace", "mono"};
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* n : names)
    if (lower == n) return true;
  return false;
}

// The sizes are compared first because this form of std::equal reads as many bytes from b as a
// has.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// A font's family as a user reads it: its English name, else its first.
std::string familyOf(FcPattern* p) {
  // fontconfig hands out pointers into the pattern, so the name is copied into a std::string on
  // return, while the pattern still exists.
  FcChar8* first = nullptr;
  for (int i = 0;; ++i) {
    FcChar8* fam = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, i, &fam) != FcResultMatch) break;
    if (!first) first = fam;
    FcChar8* lang = nullptr;
    // Names and their languages are parallel lists under one index. The prefix test accepts "en"
    // as well as tags such as "en-US".
    if (FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
        std::string(reinterpret_cast<char*>(lang)).rfind("en", 0) == 0)
      return reinterpret_cast<char*>(fam);
  }
  return first ? reinterpret_cast<char*>(first) : "";
}

// A lookup that fails leaves its variable untouched, so a pattern without one of the two
// properties counts as having no outlines.
bool outlineFont(FcPattern* p) {
  FcBool scalable = FcFalse, outline = FcFalse;
  FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
  FcPatternGetBool(p, FC_OUTLINE, 0, &outline);
  return scalable && outline;
}

// ---- flattening ---------------------------------------------------------------

struct Flattener {
  // Carries the state of one decomposition through FreeType's callbacks, which receive it as their
  // untyped user pointer.
  GlyphOutline* out;
  double tolerance;
  // Where the pen stands: the start point of the next curve.
  Point last;
  // Points into out->contours, whose elements may move when another contour is added, so moveTo
  // sets it afresh each time.
  std::vector<Point>* contour = nullptr;

  void lineTo(Point p) {
    // FreeType opens every contour with a move; a segment before one has no
    // contour to join.
    if (!contour) return;
    if (!contour->empty()) {
      const Point& b = contour->back();
      if (b.x == p.x && b.y == p.y) return;
    }
    contour->push_back(p);
    last = p;
  }
};

// Glyphs are loaded unscaled, so the coordinates are already whole font units and need no
// fixed-point shift.
Point pt(const FT_Vector* v) { return {double(v->x), double(v->y)}; }

int moveTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  f->out->contours.emplace_back();
  f->contour = &f->out->contours.back();
  f->contour->push_back(pt(to));
  f->last = pt(to);
  // Zero tells FreeType to go on; any other value would stop the decomposition.
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->lineTo(pt(to));
  return 0;
}

// Segment counts from the curves' second differences: a chord of a quadratic
// strays at most |P0 - 2P1 + P2| / (4 n²), of a cubic 3·max(...) / (4 n²).
int segments(double deviation, double tolerance) {
  // A deviation of 50 at tolerance 2 gives sqrt(25) = 5 segments. A straight curve gives 0, raised
  // to 1 so that its end point is still emitted.
  double n = std::ceil(std::sqrt(deviation / tolerance));
  return std::clamp(int(n), 1, 256);
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  // p0 is a copy because each lineTo below moves f->last.
  const Point p0 = f->last, p1 = pt(control), p2 = pt(to);
  const double dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
  // For points (0,0), (50,100), (100,0) the second difference is (0,-200), so the deviation passed
  // on is 200 / 4 = 50.
  const int n = segments(std::hypot(dx, dy) / 4, f->tolerance);
  // Starts at 1 because the contour already holds p0. At i = n, t is exactly 1 and the curve ends
  // on p2 without rounding error.
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    f->lineTo({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  const Point p0 = f->last, p1 = pt(c1), p2 = pt(c2), p3 = pt(to);
  const double d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
  const double d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
  // The 3/4 of the bound above is the 0.75; the larger of the two second differences covers the
  // whole curve.
  const int n = segments(0.75 * std::max(d1, d2), f->tolerance);
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    f->lineTo({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  return 0;
}

}  // namespace

// ---- FontFace -----------------------------------------------------------------

FontFace::FontFace(void* library, const std::string& file, int index) {
  FT_Face face = nullptr;
  if (FT_New_Face(static_cast<FT_Library>(library), file.c_str(), index, &face) != 0 || !face)
    throw CommandError("The font file " + file + " can't be read.");
  if (!FT_IS_SCALABLE(face)) {
    // The destructor doesn't run when a constructor throws, so the face has to be released here.
    FT_Done_Face(face);
    throw CommandError("The font file " + file + " has no outlines.");
  }
  face_ = face;
  upem_ = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  ascender_ = face->ascender;
  descender_ = face->descender;
  // The descender is negative, so subtracting it adds the depth: 800 - (-200) = 1000.
  lineSpacing_ = face->height > 0 ? face->height : ascender_ - descender_;
  if (lineSpacing_ <= 0) lineSpacing_ = upem_ * 1.2;

  // Each HarfBuzz object keeps its own reference to the one below it. Dropping ours right after
  // use leaves hb_ as the single handle the destructor has to release.
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hbFace = hb_face_create(blob, unsigned(index));
  hb_blob_destroy(blob);
  hb_ = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  // With the scale equal to the em, HarfBuzz reports positions in font units, the same units as
  // the outlines, and one factor converts both to millimetres.
  hb_font_set_scale(hb_, int(upem_), int(upem_));
}

FontFace::~FontFace() {
  hb_font_destroy(hb_);
  FT_Done_Face(static_cast<FT_Face>(face_));
}

bool FontFace::hasCharacter(uint32_t codepoint) const {
  // Index 0 is the font's missing-glyph entry, which FreeType returns for an unmapped character.
  return FT_Get_Char_Index(static_cast<FT_Face>(face_), codepoint) != 0;
}

const GlyphOutline& FontFace::outline(uint32_t glyph, int exponent) {
  // The low byte holds the exponent, shifted by 64 so that negative ones fit: glyph 5 at exponent
  // 3 becomes 5 * 256 + 67 = 1347.
  const uint64_t key = (uint64_t(glyph) << 8) | uint64_t(uint8_t(exponent + 64));
  auto it = outlines_.find(key);
  if (it != outlines_.end()) return it->second;
  // The entry is made before the glyph is loaded, so a glyph that fails to load is remembered as
  // empty and not tried again. Later insertions into an unordered_map don't move its elements, so
  // returned references stay valid as long as the face.
  GlyphOutline& out = outlines_[key];
  FT_Face face = static_cast<FT_Face>(face_);
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return out;
  // The tolerance is two to the exponent: 3 means 8 font units, -1 means half a unit.
  Flattener f{&out, std::ldexp(1.0, exponent), {}};
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &f);
  // FreeType closes every contour implicitly; a repeated first point or a
  // contour too small to enclose anything is dropped.
  auto& cs = out.contours;
  for (auto& c : cs)
    if (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();
  cs.erase(std::remove_if(cs.begin(), cs.end(), [](const auto& c) { return c.size() < 3; }), cs.end());
  return out;
}

// ---- FontLibrary --------------------------------------------------------------

FontLibrary& FontLibrary::instance() {
  // Built on first use; the language guarantees a single construction even when several threads
  // arrive together.
  static FontLibrary library;
  return library;
}

FontLibrary::FontLibrary() {
  FT_Library ft = nullptr;
  FT_Init_FreeType(&ft);
  ft_ = ft;
  // This configuration is passed to every fontconfig call below. The fonts are read once, so one
  // installed later doesn't appear while the library lives.
  config_ = FcInitLoadConfigAndFonts();
}

std::vector<std::string> FontLibrary::families() {
  if (haveFamilies_) return familyList_;
  FcConfig* config = static_cast<FcConfig*>(config_);
  FcPattern* pattern = FcPatternCreate();
  // FcFontList fills in only the properties named here, so the list has to cover what outlineFont,
  // familyOf and the loop below read.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SCALABLE, FC_OUTLINE, nullptr);
  FcFontSet* fonts = FcFontList(config, pattern, objects);
  std::set<std::string> seen;
  std::vector<std::string> list;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcPattern* p = fonts->fonts[i];
    if (!outlineFont(p)) continue;
    // Every English name: "DejaVu Sans Condensed" is a family of its own to pick.
    bool any = false;
    for (int k = 0;; ++k) {
      FcChar8* fam = nullptr;
      if (FcPatternGetString(p, FC_FAMILY, k, &fam) != FcResultMatch) break;
      FcChar8* lang = nullptr;
      // A name without a language tag counts as English.
      bool english = FcPatternGetString(p, FC_FAMILYLANG, k, &lang) != FcResultMatch ||
                     std::string(reinterpret_cast<char*>(lang)).rfind("en", 0) == 0;
      if (!english) continue;
      // Set before the name is checked, so a font whose English names all start with a dot stays
      // out of the list and doesn't come back through the branch below.
      any = true;
      std::string name(reinterpret_cast<char*>(fam));
      // Regular, bold and italic files usually share a family name; the set keeps it to one entry.
      if (!name.empty() && name[0] != '.' && seen.insert(name).second) list.push_back(name);
    }
    if (!any) {
      std::string name = familyOf(p);
      if (!name.empty() && seen.insert(name).second) list.push_back(name);
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // Upper and lower case sort together. The unsigned char parameters matter because tolower is
  // undefined for negative values.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  });
  familyList_ = list;
  haveFamilies_ = true;
  return list;
}

// Returns the list's own spelling, so "dejavu sans" gives "DejaVu Sans" when that is installed,
// and an empty string when nothing matches.
std::string FontLibrary::installedFamily(const std::string& name) {
  if (!haveFamilies_) families();
  for (const auto& f : familyList_)
    if (sameName(f, name)) return f;
  return {};
}

std::optional<FontLibrary::Match> FontLibrary::match(const std::string& family, int weight) {
  // A regular face is cached under the family's bare name, other weights
  // beside it.
  const std::string key = weight == 400 ? family : family + '\x1f' + std::to_string(weight);
  // A cached nullopt is an answer too: a lookup that found nothing isn't repeated.
  auto cached = matches_.find(key);
  if (cached != matches_.end()) return cached->second;
  FcConfig* config = static_cast<FcConfig*>(config_);
  FcPattern* pattern = FcPatternCreate();
  // With no family in the pattern, fontconfig's answer is its plain default, which is what
  // defaultMatch asks for.
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig has its own weight scale, on which CSS 400 is 80 and 700 is 200.
  if (weight != 400) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  // No second family is added for "Helvetica": fontconfig's own rules alias
  // it to a metric-compatible face first and to the default sans-serif after,
  // and a family added here would outrank the metric alias.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // The whole ranking is requested, not just the best match, so that a bitmap font at its head can
  // be passed over for the next one with outlines.
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  std::optional<Match> found;
  for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
    // The prepared pattern is a new object owned here. Match copies its strings before it is
    // destroyed.
    FcPattern* p = FcFontRenderPrepare(config, pattern, sorted->fonts[i]);
    FcChar8* file = nullptr;
    int index = 0;
    if (p && outlineFont(p) && FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      found = Match{reinterpret_cast<char*>(file), familyOf(p), index};
    }
    if (p) FcPatternDestroy(p);
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  matches_[key] = found;
  return found;
}

// The reference points at default_, which isn't assigned again once it holds a font.
const FontLibrary::Match& FontLibrary::defaultMatch() {
  if (!default_) {
    default_ = match("");
    if (!default_) throw CommandError("No scalable font is installed, so text can't be laid out.");
  }
  return *default_;
}

std::optional<std::string> FontLibrary::fontName(const std::string& family) {
  if (family.empty()) return std::nullopt;
  std::string installed = installedFamily(family);
  if (!installed.empty()) return installed;
  // Checked before the comparison below, because a generic name such as "sans-serif" may well
  // resolve to the default font itself and would then look unknown.
  if (isAlwaysKnown(family)) return family;
  // An alias fontconfig maps to some font other than its plain default (say
  // "Arial" to a metric-compatible family) is a name worth keeping.
  auto m = match(family);
  // fontconfig answers an unknown name with its default font, so getting that same font back means
  // the name meant nothing to it. The index counts as well, since one collection file can hold
  // several fonts.
  if (m && (m->file != defaultMatch().file || m->index != defaultMatch().index)) return family;
  return std::nullopt;
}

std::string FontLibrary::fontFamily(const std::string& name) {
  std::string installed = installedFamily(name);
  if (!installed.empty()) return installed;
  auto m = match(name);
  if (m && (isAlwaysKnown(name) || m->file != defaultMatch().file || m->index != defaultMatch().index))
    return m->family;
  return name;
}

FontFace& FontLibrary::open(const Match& m) {
  auto key = std::make_pair(m.file, m.index);
  auto it = faces_.find(key);
  if (it != faces_.end()) return *it->second;
  // If the constructor throws, nothing has been cached yet. The unique_ptr keeps the face at one
  // address, which fallbacks_ and the shaped glyphs rely on.
  auto face = std::make_unique<FontFace>(ft_, m.file, m.index);
  FontFace& ref = *face;
  faces_.emplace(key, std::move(face));
  return ref;
}

// A matched file that can't be opened gives way to the default font; an error from that one
// reaches the caller.
FontFace& FontLibrary::face(const std::string& name, int weight) {
  auto m = match(name, weight);
  if (!m) m = defaultMatch();
  try {
    return open(*m);
  } catch (const CommandError&) {
    return open(defaultMatch());
  }
}

FontFace* FontLibrary::fallback(uint32_t codepoint) {
  auto it = fallbacks_.find(codepoint);
  if (it != fallbacks_.end()) return it->second;
  FontFace* result = nullptr;
  FcConfig* config = static_cast<FcConfig*>(config_);
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, codepoint);
  // The character set only influences the ranking, so each candidate is still tested for the
  // character below.
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult res = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &res);
  for (int i = 0; sorted && i < sorted->nfont && !result; ++i) {
    FcPattern* p = sorted->fonts[i];
    FcCharSet* cs = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (!outlineFont(p) || FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch ||
        !FcCharSetHasChar(cs, codepoint) || FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
      continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // A file that can't be opened is passed over and the search goes on with the next.
    try {
      FontFace& f = open(Match{reinterpret_cast<char*>(file), familyOf(p), index});
      // fontconfig's record isn't enough: the opened face must map the character too, as shaping
      // will use that face.
      if (f.hasCharacter(codepoint)) result = &f;
    } catch (const CommandError&) {
    }
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcCharSetDestroy(chars);
  FcPatternDestroy(pattern);
  // Null is stored as well, so a character no font has costs one search.
  fallbacks_[codepoint] = result;
  return result;
}

}  // namespace orva
