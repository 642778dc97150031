#pragma once
// What the state keeps of the engine's replies so that the next one costs
// little: the lines of each shape (the engine sends them again only for a new
// revision, told by the "known" map every edit sends) and the text of the last
// reply taken, so that a shape whose text comes again unchanged is taken over
// from the current view instead of being read again.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json.h"
#include "shape_lines.h"

class ViewCache {
 public:
  // One reply read against the last one kept.
  struct Reading {
    Json whole;
    // The shapes left null because their text is that of a shape of the
    // current view: (index in reply, index in view).
    std::vector<std::pair<size_t, size_t>> same;

   private:
    friend class ViewCache;
    std::string text;
    std::vector<std::pair<size_t, size_t>> spans;  // each shape's text in it
  };

  // Each cached shape's id and revision, in the order they first came.
  Json known() const;
  // The same written as JSON, made again whenever the cache changes.
  const std::string& knownText() const { return knownText_; }
  // Reads an edit's reply; raises when it is not JSON.
  Reading read(std::string text) const;
  // The reading's text becomes the one the next reply is read against: call
  // once its view has been taken.
  void keep(Reading&& reading);

  // Moves each shape's "lines" into the cache and forgets the lines of every
  // shape that is not among `shapes`: an id used again gets its lines anew.
  // Every shape is an object with a text "id" (the caller has checked).
  // Called between read and keep, with the shapes of the reply being kept.
  void takeLines(Json& shapes);
  // The same for a reply that repeats shapes of the current view: where
  // `repeated[i]`, shape i came over from the view (and carries no lines);
  // `gone` holds the ids of the view's shapes the reply does not repeat, or
  // nothing when unknown. Only the other shapes are looked at, and the
  // cached ids only when one of `gone` may have left.
  void takeLines(Json& shapes, const std::vector<char>& repeated,
                 const std::optional<std::vector<std::string_view>>& gone);
  // The cached lines of a shape, or null when none came for it.
  std::shared_ptr<const ShapeLines> linesOf(const std::string& id) const;
  const std::vector<std::string>& ids() const { return order_; }

 private:
  void keepWithoutLines();
  // Forgets the lines of ids no longer among `shapes`; true when any went.
  bool forgetLeft(const Json& shapes, const std::vector<std::string_view>& fresh,
                  const std::optional<std::vector<std::string_view>>& gone);

  std::string text_;
  std::vector<std::pair<size_t, size_t>> spans_;
  std::vector<size_t> withLines_;  // the shapes of the reply being kept that carried lines
  std::unordered_map<std::string, std::shared_ptr<const ShapeLines>> lines_;
  std::vector<std::string> order_;
  std::string knownText_ = "{}";  // of order_ and lines_ as they stand
};
