#pragma once
// The request's "known" map (shape id → the revision whose lines the
// application already holds), read without building a JSON tree: a live drag
// in a large design names thousands of shapes on every pointer movement, and
// reading them into a tree would cost more than the whole edit.

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json.h"

namespace orva {

class KnownRevisions {
 public:
  KnownRevisions() = default;
  // From a parsed request's "known" value; views into `known`, which must outlive this.
  explicit KnownRevisions(const Json& known);

  // When `request` (raw JSON bytes) is an object with one top-level "known"
  // member that maps ids to plain texts, fills `known` with views into
  // `request`, puts the request without that member into `rest` and returns
  // true. Returns false for anything else; the caller then parses as usual.
  static bool split(std::string_view request, std::string& rest, KnownRevisions& known);

  // Whether the application holds `id`'s lines at revision `rev`. Fastest when
  // asked in the order the ids were given, which is how the application sends them.
  bool holds(std::string_view id, std::string_view rev) const;
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // The map cut out of the request now being run on this thread, or null.
  static const KnownRevisions* current();
  class Scope {
   public:
    explicit Scope(const KnownRevisions* known);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const KnownRevisions* previous_;
  };

 private:
  std::vector<std::pair<std::string_view, std::string_view>> entries_;
  mutable size_t cursor_ = 0;
  mutable std::unordered_map<std::string_view, size_t> index_;
};

}  // namespace orva
