/*
 * Reads the "known" member straight from the request's bytes, cuts it out, and answers whether a
 * given shape revision is in it. split walks the top-level members with Scanner, keeps ids and
 * revisions as views and copies the remaining text for normal parsing. The request bytes must
 * therefore outlive the map. holds then looks ids up, moving a cursor along the entries and
 * falling back to an index. A Scope makes one map current for its thread until it ends.
 */
#include "doc/known_revisions.h"

#include <cstring>

namespace orva {

namespace {

thread_local const KnownRevisions* currentKnown = nullptr;

class Scanner {
 public:
  Scanner(const char* p, const char* end) : p_(p), end_(end) {}
  const char* at() const { return p_; }
  bool done() const { return p_ >= end_; }
  char peek() const { return p_ < end_ ? *p_ : '\0'; }
  // Has no bounds check of its own; callers step only after peek has matched a character, which it
  // can't do at the end.
  void next() { ++p_; }
  void blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // A string at the cursor; `plain` tells whether it holds no escapes, and
  // then `text` is its content.
  bool string(std::string_view& text, bool& plain) {
    if (peek() != '"') return false;
    const char* start = ++p_;
    plain = true;
    for (;;) {
      const void* q = std::memchr(p_, '"', size_t(end_ - p_));
      if (!q) return false;
      const char* quote = static_cast<const char*>(q);
      // A backslash before the first quote means that quote may itself be escaped, as in "a\"b",
      // so memchr's answer can't be trusted to end the string.
      if (std::memchr(p_, '\\', size_t(quote - p_))) {
        plain = false;
        // Walk escapes by hand to find the true closing quote.
        while (p_ < end_ && *p_ != '"') p_ += (*p_ == '\\') ? 2 : 1;
        if (p_ >= end_) return false;
        ++p_;
        text = {};
        return true;
      }
      text = {start, size_t(quote - start)};
      p_ = quote + 1;
      return true;
    }
  }
  // Only finds where a value ends. Braces and brackets share one depth count and strings are
  // stepped over whole, so in [{"a":"]"}] the quoted bracket doesn't count and the last one brings
  // the depth back to 0.
  bool skipValue() {
    blanks();
    std::string_view s;
    bool plain;
    if (peek() == '"') return string(s, plain);
    if (peek() == '{' || peek() == '[') {
      int depth = 0;
      while (p_ < end_) {
        char c = *p_;
        if (c == '"') {
          if (!string(s, plain)) return false;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (--depth == 0) {
            ++p_;
            return true;
          }
        }
        ++p_;
      }
      return false;
    }
    const char* start = p_;
    while (p_ < end_ && !std::strchr(",}] \t\r\n", *p_)) ++p_;
    return p_ > start;
  }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

KnownRevisions::KnownRevisions(const Json& known) {
  if (!known.is_object()) return;
  // The views must point at texts stored inside the Json, so get_ref is used: a view of a copied
  // string would dangle.
  entries_.reserve(known.size());
  for (auto it = known.begin(); it != known.end(); ++it)
    if (it->is_string()) entries_.emplace_back(it.key(), it->get_ref<const std::string&>());
}

// On false `rest` is untouched, but `known` may already have been refilled, so use it only after
// true.
bool KnownRevisions::split(std::string_view request, std::string& rest, KnownRevisions& known) {
  Scanner sc(request.data(), request.data() + request.size());
  sc.blanks();
  if (sc.peek() != '{') return false;
  sc.next();
  sc.blanks();
  if (sc.peek() == '}') return false;
  const char* lastComma = nullptr;  // the comma before the member being read
  const char* knownStart = nullptr;
  const char* knownEnd = nullptr;
  const char* commaBefore = nullptr;
  const char* commaAfter = nullptr;
  for (;;) {
    sc.blanks();
    const char* memberStart = sc.at();
    std::string_view key;
    bool plain;
    if (!sc.string(key, plain)) return false;
    sc.blanks();
    if (sc.peek() != ':') return false;
    sc.next();
    sc.blanks();
    // Must be settled before the entries are read, because they reuse `plain`. A key written with
    // escapes is passed over like any other member.
    const bool isKnown = plain && key == "known";
    if (isKnown) {
      if (knownStart) return false;  // twice: let the full parser decide
      if (sc.peek() != '{') return false;
      sc.next();
      std::vector<std::pair<std::string_view, std::string_view>> entries;
      sc.blanks();
      if (sc.peek() == '}') {
        sc.next();
      } else {
        for (;;) {
          sc.blanks();
          std::string_view id, rev;
          if (!sc.string(id, plain) || !plain) return false;
          sc.blanks();
          if (sc.peek() != ':') return false;
          sc.next();
          sc.blanks();
          if (!sc.string(rev, plain) || !plain) return false;
          entries.emplace_back(id, rev);
          sc.blanks();
          if (sc.peek() == ',') {
            sc.next();
            continue;
          }
          if (sc.peek() != '}') return false;
          sc.next();
          break;
        }
      }
      known.entries_ = std::move(entries);
      knownStart = memberStart;
      knownEnd = sc.at();
      commaBefore = lastComma;
    } else if (!sc.skipValue()) {
      return false;
    }
    sc.blanks();
    if (sc.peek() == ',') {
      if (isKnown) commaAfter = sc.at();
      lastComma = sc.at();
      sc.next();
      continue;
    }
    if (sc.peek() != '}') return false;
    sc.next();
    break;
  }
  // Cut the member with one of the commas beside it, so the rest stays valid JSON.
  const char* cutFrom = knownStart;
  const char* cutTo = knownEnd;
  if (commaBefore) {
    cutFrom = commaBefore;
  } else if (commaAfter) {
    cutTo = commaAfter + 1;
  }
  sc.blanks();
  if (!sc.done() || !cutFrom) return false;
  rest.clear();
  rest.reserve(size_t(cutFrom - request.data()) + size_t(request.data() + request.size() - cutTo));
  rest.append(request.data(), cutFrom);
  rest.append(cutTo, request.data() + request.size());
  // The index holds views and positions of the previous entries, so it must go whenever they are
  // replaced.
  known.cursor_ = 0;
  known.index_.clear();
  return true;
}

// Asked in the given order, each id costs one comparison. After a, asking for c in a, b, c misses
// at b, finds position 2 in the index and puts the cursor at 3; an unknown id leaves the cursor
// alone. The cursor and index change although the method is const, so threads must not share a map
// without a lock.
bool KnownRevisions::holds(std::string_view id, std::string_view rev) const {
  if (entries_.empty()) return false;
  if (cursor_ < entries_.size() && entries_[cursor_].first == id) return entries_[cursor_++].second == rev;
  if (index_.empty()) {
    index_.reserve(entries_.size() * 2);
    for (size_t i = 0; i < entries_.size(); ++i) index_.insert_or_assign(entries_[i].first, i);
  }
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  cursor_ = it->second + 1;
  return entries_[it->second].second == rev;
}

const KnownRevisions* KnownRevisions::current() { return currentKnown; }

// Scopes nest: each puts back the map it replaced, so they must end in reverse order on the thread
// that opened them. The map is not owned and must outlive its scope.
KnownRevisions::Scope::Scope(const KnownRevisions* known) : previous_(currentKnown) { currentKnown = known; }
KnownRevisions::Scope::~Scope() { currentKnown = previous_; }

}  // namespace orva
