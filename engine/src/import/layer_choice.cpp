/*
 * Finds a layer by scanning the document's layers in order and appends a new one when none fits,
 * returning its id either way. Requests by mode try the current layer first; requests by colour
 * ignore which layer is current.
 */
#include "import/layer_choice.h"

#include <algorithm>
#include <cctype>

namespace orva {
namespace {

// Sizes are compared first because std::equal reads `b` for the whole length of `a`; "#ff0000"
// matches "#FF0000".
bool sameHex(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string uniqueName(const Document& doc, const std::string& base) {
  auto taken = [&](const std::string& n) {
    return std::any_of(doc.layers.begin(), doc.layers.end(), [&](const Layer& l) { return l.name == n; });
  };
  if (!taken(base)) return base;
  for (int i = 2;; ++i) {
    std::string n = base + " " + std::to_string(i);
    if (!taken(n)) return n;
  }
}

std::string layerOfMode(Document& doc, const std::string& mode, const std::string& newName) {
  if (const Layer* cur = doc.layer(doc.currentLayer); cur && cur->mode == mode) return cur->id;
  for (const auto& l : doc.layers)
    if (l.mode == mode) return l.id;
  Layer l;
  l.id = doc.newId("L");
  l.name = uniqueName(doc, newName);
  l.mode = mode;
  if (mode == "image") l.dither = "jarvis";
  doc.layers.push_back(l);
  return l.id;
}

}  // namespace

std::string lineLayerFor(Document& doc) { return layerOfMode(doc, "line", "Lines"); }

std::string imageLayerFor(Document& doc) { return layerOfMode(doc, "image", "Image"); }

std::string colourLayerFor(Document& doc, const std::string& hex, const std::string& name, bool* created) {
  if (created) *created = false;
  // The first match wins, and its mode may be something other than "line".
  for (const auto& l : doc.layers)
    if (l.mode != "image" && sameHex(l.colorHex, hex)) return l.id;
  Layer l;
  l.id = doc.newId("L");
  l.name = uniqueName(doc, name);
  l.colorHex = hex;
  l.mode = "line";
  doc.layers.push_back(l);
  if (created) *created = true;
  return l.id;
}

}  // namespace orva
