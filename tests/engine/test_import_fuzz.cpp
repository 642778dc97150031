// Brief random-mutation runs over the readers: a mangled file must give a
// reply (a design or a sentence), never a crash or a hang. Seeds are fixed
// so a failure repeats.
#include <gtest/gtest.h>

#include <random>

#include "fixtures/import_helpers.h"
#include "fixtures/picture_files.h"

using nlohmann::json;
using namespace orva::test;

namespace {

class ImportFuzz : public EngineTest {};

std::string mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0:
        s[at] = char(rng());
        break;
      case 1:
        s.insert(at, 1, "<>/\"'=#.-0123456789eE \n"[rng() % 23]);
        break;
      case 2:
        s.erase(at, 1 + rng() % 16);
        break;
      case 3:
        s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 64));
        break;
      case 4:
        s.resize(at);
        break;
      default:
        s[at] ^= char(1u << (rng() % 8));
        break;
    }
  }
  return s;
}

// Sends `rounds` files from `mangled()` and checks that each reply is a
// whole answer.
template <class Mangled>
void sendMangled(const json& request, int rounds, Mangled&& mangled) {
  for (int i = 0; i < rounds; ++i) {
    json r = request;
    r["data"] = data(mangled());
    json reply = call(r);
    ASSERT_TRUE(reply.contains("ok") || (reply.contains("error") && reply["error"].is_string()))
        << "round " << i << ": " << reply.dump().substr(0, 200);
    if (reply.contains("ok")) orva::EngineState::instance().reset();  // keep the design small
  }
}

void fuzz(const json& request, const std::string& seed, unsigned seedValue, int rounds) {
  std::mt19937 rng(seedValue);
  sendMangled(request, rounds, [&] { return mutate(seed, rng); });
}

const char* kSvg = R"svg(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="50mm" height="40mm" viewBox="0 0 50 40">
  <style>.a { stroke: #f00; fill: none } #b { fill: rgb(0, 0, 255) }</style>
  <defs><path id="p" d="M0 0 c 5 5 10 -5 15 0 s 5 5 10 0 q 3 3 6 0 t 6 0 a 3 4 30 1 0 5 5 z"/></defs>
  <g transform="translate(5 5) rotate(15) scale(1.2) skewX(10)">
    <rect class="a" x="1" y="1" width="10" height="8" rx="2"/><circle id="b" cx="20" cy="10" r="4"/>
    <ellipse cx="30" cy="10" rx="5" ry="2" stroke="green"/><polygon points="1,20 5,25 9,20" fill="black"/>
    <polyline points="10,20 12,25 14,20" stroke="black" fill="none"/><line x1="0" y1="30" x2="40" y2="30" stroke="#123"/>
    <use xlink:href="#p" x="2" y="12" stroke="black"/><svg x="30" y="20" width="10" height="10" viewBox="0 0 1 1">
    <rect width="1" height="1" fill="orange"/></svg>
  </g><text x="1" y="39">words</text></svg>)svg";

TEST_F(ImportFuzz, SvgReaderSurvivesMangledFiles) {
  fuzz({{"cmd", "importDrawing"}, {"kind", "svg"}, {"name", "f"}}, kSvg, 1, 3000);
}

TEST_F(ImportFuzz, DxfReaderSurvivesMangledFiles) {
  const std::string dxf =
      "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nCUT\n62\n3\n0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\nCUT\n10\n0\n20\n0\n11\n10\n21\n0\n"
      "0\nLWPOLYLINE\n8\n0\n62\n1\n90\n3\n70\n1\n10\n0\n20\n0\n42\n0.5\n10\n10\n20\n0\n10\n10\n20\n10\n"
      "0\nPOLYLINE\n8\n0\n70\n1\n0\nVERTEX\n10\n0\n20\n0\n42\n-1\n0\nVERTEX\n10\n5\n20\n0\n0\nSEQEND\n"
      "0\nARC\n8\n0\n10\n5\n20\n5\n40\n3\n50\n10\n51\n200\n0\nCIRCLE\n8\n0\n420\n16711680\n10\n1\n20\n1\n40\n1\n"
      "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n4\n21\n1\n40\n0.3\n41\n0\n42\n3\n"
      "0\nSPLINE\n8\n0\n71\n3\n72\n8\n73\n4\n40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n40\n1\n40\n1\n"
      "10\n0\n20\n0\n10\n1\n20\n2\n10\n3\n20\n2\n10\n4\n20\n0\n"
      "0\nINSERT\n2\nB\n10\n3\n20\n3\n41\n2\n50\n45\n70\n3\n71\n2\n44\n2\n45\n2\n0\nENDSEC\n0\nEOF\n";
  fuzz({{"cmd", "importDrawing"}, {"kind", "dxf"}, {"name", "f"}}, dxf, 2, 3000);
}

TEST_F(ImportFuzz, PictureReadersSurviveMangledFiles) {
  Grey g(24, 16);
  g.box(3, 3, 12, 10, 0);
  unsigned seed = 3;
  for (const std::string& file : {pngOf(g), bmpOf(g), jpegOf(g), tiffOf(g), tinyGif()})
    fuzz({{"cmd", "addImage"}, {"name", "f"}}, file, seed++, 400);
}

TEST_F(ImportFuzz, PdfReaderSurvivesMangledFiles) {
  const std::string pdf =
      pdfOf({"1 0 0 RG 10 10 m 50 50 l S 0 0 1 rg 5 5 20 20 re f 0 G 60 10 m 60 40 90 40 90 10 c S"}, 100, 100);
  fuzz({{"cmd", "importDrawing"}, {"kind", "pdf"}, {"name", "f"}}, pdf, 9, 600);
}

size_t countValues(const json& j) {
  size_t n = 1;
  if (j.is_structured())
    for (const json& child : j) n += countValues(child);
  return n;
}

// The value `n` steps into the tree, counted depth first.
json* valueAt(json& j, size_t& n) {
  if (n-- == 0) return &j;
  if (j.is_structured())
    for (json& child : j)
      if (json* found = valueAt(child, n)) return found;
  return nullptr;
}

// A few values swapped for one of another type or size, left out or
// repeated: files that parse as JSON but lie about their contents, which
// byte edits seldom give.
void mangleValues(json& file, std::mt19937& rng) {
  static const json strange =
      json::parse(R"([null, true, 0, -1, 1e308, -1e308, 4294967296, "", "x", [], {}, [0, 0], [1e308, -1e308, 0]])");
  const int edits = 1 + int(rng() % 3);
  for (int e = 0; e < edits; ++e) {
    size_t n = rng() % countValues(file);
    json& v = *valueAt(file, n);
    const bool collection = v.is_structured() && !v.empty();
    const unsigned what = rng() % 3;
    if (collection && what == 0) v.erase(std::next(v.begin(), std::ptrdiff_t(rng() % v.size())));
    else if (collection && what == 1 && v.is_array()) v.push_back(v[rng() % v.size()]);
    else v = strange[rng() % strange.size()];
  }
}

// The design file is read back from disk at every start, and a file from
// another machine or a half-written one must not bring the engine down.
TEST_F(ImportFuzz, DesignFileReaderSurvivesMangledFiles) {
  ok({{"cmd", "importDrawing"}, {"kind", "svg"}, {"name", "drawing"}, {"data", data(kSvg)}});
  Grey g(8, 6);
  g.box(1, 1, 4, 3, 0);
  ok({{"cmd", "addImage"}, {"name", "photo"}, {"data", data(pngOf(g))}});
  const json design = ok({{"cmd", "design"}});
  ASSERT_EQ(ok({{"cmd", "replaceDesign"}, {"data", data(design.dump())}})["shapes"].size(), 2u);  // the seed reads
  orva::EngineState::instance().reset();
  fuzz({{"cmd", "replaceDesign"}}, design.dump(), 10, 500);

  std::mt19937 rng(11);
  sendMangled({{"cmd", "replaceDesign"}}, 500, [&] {
    json file = design;
    mangleValues(file, rng);
    return file.dump();
  });
}

}  // namespace
