#pragma once
// The system's fonts: fontconfig finds them, FreeType reads their outlines,
// HarfBuzz shapes with them. Faces and flattened glyph outlines are cached for
// the life of the library, so retyping a character reshapes one line of text
// without reading or flattening any glyph again.
//
// Every call takes the library's own mutex: the family commands run without
// the document lock, and layout runs under it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document.h"

struct hb_font_t;

namespace orva {

// One glyph's closed contours in font units (y up), flattened.
struct GlyphOutline {
  std::vector<std::vector<Point>> contours;
};

// One font file opened in both FreeType and HarfBuzz.
class FontFace {
 public:
  FontFace(void* library, const std::string& file, int index);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  hb_font_t* hb() const { return hb_; }
  double unitsPerEm() const { return upem_; }
  double lineSpacing() const { return lineSpacing_; }  // font units, baseline to baseline
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }  // below the baseline: negative
  bool hasCharacter(uint32_t codepoint) const;
  // The glyph flattened so that no chord strays more than `tolerance` font
  // units from the curve; `tolerance` is a power of two (the cache's key).
  const GlyphOutline& outline(uint32_t glyph, int toleranceExponent);

 private:
  void* face_ = nullptr;  // FT_Face
  hb_font_t* hb_ = nullptr;
  double upem_ = 1000, lineSpacing_ = 1200, ascender_ = 800, descender_ = -200;
  std::unordered_map<uint64_t, GlyphOutline> outlines_;
};

class FontLibrary {
 public:
  static FontLibrary& instance();
  std::mutex& mutex() { return mutex_; }

  // The callers below hold mutex().

  // The installed scalable families, sorted, each once.
  std::vector<std::string> families();
  // The font name to store for a family the user picked; nullopt when no font
  // of that name exists and fontconfig knows no stand-in for it.
  std::optional<std::string> fontName(const std::string& family);
  // The family a stored font name shows as: the installed family it names, the
  // family fontconfig substitutes for a known alias ("Helvetica"), or the
  // stored name itself when nothing installed answers to it.
  std::string fontFamily(const std::string& fontName);
  // The face that lays out a stored font name; falls back as fontconfig does,
  // so it never fails while any scalable font is installed. `weight` is the
  // CSS weight (400 regular, 700 bold): the family's face nearest to it.
  FontFace& face(const std::string& fontName, int weight = 400);
  // A face that has `codepoint` when `primary` lacks it, or null.
  FontFace* fallback(uint32_t codepoint);

 private:
  FontLibrary();
  struct Match {
    std::string file, family;
    int index = 0;
  };
  std::optional<Match> match(const std::string& family, int weight = 400);
  const Match& defaultMatch();
  FontFace& open(const Match& m);
  std::string installedFamily(const std::string& name);

  std::mutex mutex_;
  void* ft_ = nullptr;      // FT_Library
  void* config_ = nullptr;  // FcConfig
  std::vector<std::string> familyList_;
  bool haveFamilies_ = false;
  std::optional<Match> default_;
  std::unordered_map<std::string, std::optional<Match>> matches_;
  std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces_;
  std::unordered_map<uint32_t, FontFace*> fallbacks_;
};

}  // namespace orva
